#pragma once

#include <QList>

class QObject;

namespace Meshlink
{

// Blocks the signals of up to ten objects while it lives, so that a value a handler reported is
// put into a control without being sent back; every object is unblocked at the end.
class SignalBlocker
{
public:
    explicit SignalBlocker(QObject* o1 = nullptr, QObject* o2 = nullptr, QObject* o3 = nullptr,
        QObject* o4 = nullptr, QObject* o5 = nullptr, QObject* o6 = nullptr, QObject* o7 = nullptr,
        QObject* o8 = nullptr, QObject* o9 = nullptr, QObject* o10 = nullptr);
    ~SignalBlocker();
    SignalBlocker(const SignalBlocker&) = delete;
    SignalBlocker& operator=(const SignalBlocker&) = delete;

private:
    QList<QObject*> m_objects;
};

} // namespace Meshlink
