#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace Nortavex {

// Runs a function once after a delay on the creating thread's event loop, unless its context
// (the QObject parent) dies first. Deletes itself after firing unless made with autoDelete false.
class SingleShot : public QObject {
    Q_OBJECT
public:
    static void singleShot(int ms, std::function<void()> function, QObject* context);

    SingleShot(std::function<void()> function, QObject* parent);
    // autoDelete false: the object stays valid after firing until its owner deletes it;
    // deleting it before it fires guarantees the function never runs.
    SingleShot(std::function<void()> function, bool autoDelete, QObject* parent);
    ~SingleShot() override;

    void start(int ms);

public slots:
    void onTimeout();

private:
    QTimer m_timer;
    std::function<void()> m_function;
    bool m_autoDelete = true;
};

} // namespace Nortavex
