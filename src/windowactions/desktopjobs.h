#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class IZandor6;

namespace Nortavex
{
class Target;
}

// Desktop work of a command that may wait on the accessibility bus, done beside the engine: the
// engine's run is suspended, the work runs on one of the plug-in's desktop threads, then the
// second half runs back on this object's thread and the run goes on. Jobs for the same window
// (its target's title, class and program) run one at a time in the order given; jobs for other
// windows do not wait for them. A thread runs while its jobs last; when the last object using
// them goes, each ends after the job it is doing (every bus call of it is bounded by the call
// limit), and jobs not started by then are dropped, and their runs go on.
class DesktopJobs : public QObject
{
    Q_OBJECT

public:
    explicit DesktopJobs(QObject* parent = nullptr);
    ~DesktopJobs() override;

    // Whether finding the target's windows may look into programs' controls on the bus (it
    // names a child control); top-level windows alone are found at once.
    static bool needsBus(const Nortavex::Target* target);
    // A copy that the desktop thread may read while the node's own target changes.
    static std::shared_ptr<Nortavex::Target> copyTarget(const Nortavex::Target* target);

    // From inside a command's triggerCommand on the engine thread: suspends the run, runs work on
    // the desktop thread, then done on this object's thread, then lets the run go on. False, with
    // nothing done, when the run cannot wait here: the caller works in place then. True with
    // nothing done when too many runs wait already: the command fails (the engine logs it).
    bool runAside(IZandor6* host, std::function<void()> work, std::function<void()> done,
        const QString& lane = QString());
    // The lane of a target's jobs: its top-level window's title, class and program.
    static QString laneOf(const Nortavex::Target* target);

    // Inside a job: the thread is ending, so the job should stop at its next step.
    static bool cancelled();

private:
    struct Gate;
    class Thread;
    std::shared_ptr<Gate> m_gate;
    std::shared_ptr<Thread> m_thread;
};
