#pragma once

#include "shared/target.h"

#include <QObject>
#include <QTimer>
#include <functional>

class IZandor6;

// One waiting macro: checks every 500 ms for the target's window (unless topmost is set) and
// resumes the macro once, when the window appears or the time-out passes, whichever is first.
class WaitAction : public QObject
{
    Q_OBJECT

public:
    WaitAction(IZandor6* host, const Nortavex::Target& target, int timeoutMs, std::function<void()> resume,
        QObject* parent);
    ~WaitAction() override;

    bool hasFired() const { return m_fired; }

signals:
    // The wait is over and the macro was resumed.
    void fired();

public slots:
    void onCheckForWindow();
    void onTimeout();

private:
    void finish();

    IZandor6* m_host;
    Nortavex::Target m_target;
    bool m_fired = false;
    std::function<void()> m_resume;
    QTimer m_checkTimer;
    QTimer m_timeoutTimer;
};
