#include "accessibilitysilence.h"

#include "accessibilitybus.h"
#include "accessibilitywalk.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>

#include <mutex>

#include <dbus/dbus.h>

namespace Accessibility
{

namespace
{
    // How long a job waits for a silent program's answer to the check: long enough for a program
    // that only missed one call, short enough that the commands behind a hung one fail at once.
    constexpr int CheckWaitMs = 50;
    constexpr int MaxSilent = 256;

    struct Silent {
        QByteArray busName;
        DBusPendingCall* check = nullptr;
        QElapsedTimer sent;
        bool stopped = false;
        // Just resumed: its answer to the check sent while it was stopped is on its way.
        bool resumed = false;
    };

    // Never destroyed, as the worker: its checks stay in flight when the process ends.
    QHash<DWORD, Silent>& silent = *new QHash<DWORD, Silent>;
    thread_local DWORD jobPid = 0;
    thread_local QByteArray jobBusName;
    thread_local bool jobRefused = false;
    thread_local DWORD jobStopped = 0;

    // Stopped programs that a caller gave up on, handed to the worker.
    std::mutex givenUpMutex;
    QSet<DWORD>& givenUp = *new QSet<DWORD>;

    bool takeGivenUp(DWORD pid)
    {
        std::lock_guard<std::mutex> lock(givenUpMutex);
        return givenUp.remove(pid);
    }

    QByteArray busNameOf(AtspiAccessible* accessible)
    {
        const AtspiObject* object = reinterpret_cast<const AtspiObject*>(accessible);
        return object && object->app && object->app->bus_name ? QByteArray(object->app->bus_name)
                                                              : QByteArray();
    }

} // namespace

bool processStopped(DWORD pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.read(512);
    // The state follows the command name, which may itself hold parentheses.
    const int close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    return state == 'T' || state == 't';
}

namespace
{

    void dropCheck(Silent& s)
    {
        if (!s.check)
            return;
        dbus_pending_call_cancel(s.check);
        dbus_pending_call_unref(s.check);
        s.check = nullptr;
    }

    // Through the bus rather than the program's own connection: one the worker always runs.
    void sendCheck(Silent& s)
    {
        dropCheck(s);
        DBusConnection* bus = atspi_get_a11y_bus();
        if (s.busName.isEmpty() || !bus)
            return;
        DBusMessage* message = dbus_message_new_method_call(
            s.busName.constData(), ATSPI_DBUS_PATH_ROOT, "org.a11y.atspi.Accessible", "GetRole");
        if (!message)
            return;
        if (!dbus_connection_send_with_reply(bus, message, &s.check, int(RetryMs)))
            s.check = nullptr;
        dbus_message_unref(message);
        s.sent.start();
    }

    enum class Check { None, Waiting, Answered, Unanswered, Gone };

    Check checkResult(Silent& s)
    {
        if (!s.check)
            return Check::None;
        if (!dbus_pending_call_get_completed(s.check))
            return Check::Waiting;
        DBusMessage* reply = dbus_pending_call_steal_reply(s.check);
        dbus_pending_call_unref(s.check);
        s.check = nullptr;
        Check result = Check::Answered;
        if (reply
            && (dbus_message_is_error(reply, DBUS_ERROR_SERVICE_UNKNOWN)
                || dbus_message_is_error(reply, DBUS_ERROR_DISCONNECTED)))
            result = Check::Gone;
        else if (lost(reply))
            result = Check::Unanswered;
        if (reply)
            dbus_message_unref(reply);
        return result;
    }

    void forget(QHash<DWORD, Silent>::iterator it)
    {
        dropCheck(*it);
        silent.erase(it);
    }
} // namespace

void meet(AtspiAccessible* accessible)
{
    const QByteArray name = busNameOf(accessible);
    if (!name.isEmpty())
        jobBusName = name;
}

bool answering(DWORD pid, AtspiAccessible* accessible)
{
    jobPid = pid;
    if (accessible)
        meet(accessible);
    if (!pid)
        return true;
    const bool stopped = processStopped(pid);
    auto it = silent.find(pid);
    if (it == silent.end() && takeGivenUp(pid)) {
        if (silent.size() >= MaxSilent)
            while (!silent.isEmpty())
                forget(silent.begin());
        it = silent.insert(pid, Silent {});
        it->stopped = true;
    }
    if (it == silent.end()) {
        if (!stopped)
            return true;
        // Waited for by the caller, not here.
        jobStopped = pid;
        jobRefused = true;
        ++failedCalls;
        return false;
    }
    Silent& s = *it;
    if (!jobBusName.isEmpty())
        s.busName = jobBusName;
    if (processGone(pid)) {
        forget(it);
        return true;
    }
    if (!stopped && s.stopped) {
        s.resumed = true;
        if (s.check)
            s.sent.start();
    }
    s.stopped = stopped;
    if (!stopped) {
        // Nothing to check it with: its calls tell.
        if (s.busName.isEmpty()) {
            forget(it);
            return true;
        }
        if (!s.check)
            sendCheck(s);
        const int waitMs = s.resumed ? CallTimeoutMs : CheckWaitMs;
        for (;;) {
            const Check result = checkResult(s);
            if (result == Check::Answered || result == Check::Gone || result == Check::None) {
                forget(it);
                return true;
            }
            if (result == Check::Unanswered) {
                sendCheck(s);
                break;
            }
            if (s.sent.elapsed() >= waitMs || Worker::cancelled())
                break;
            while (g_main_context_iteration(Worker::instance().context(), FALSE)) { }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        s.resumed = false;
    } else if (checkResult(s) != Check::Waiting) {
        // Sent while it is stopped: answered as soon as it goes on.
        sendCheck(s);
    }
    ++failedCalls;
    jobRefused = true;
    return false;
}

void startJob()
{
    jobPid = 0;
    jobBusName.clear();
    jobRefused = false;
    jobStopped = 0;
}

JobEnd endJob(int failed)
{
    if (failed > 0 && jobPid && !jobRefused && !silent.contains(jobPid)) {
        if (silent.size() >= MaxSilent)
            while (!silent.isEmpty())
                forget(silent.begin());
        Silent& s = silent[jobPid];
        s.busName = jobBusName;
        sendCheck(s);
    }
    JobEnd end;
    end.refused = jobRefused;
    end.stoppedPid = jobStopped;
    startJob();
    return end;
}

bool waitWhileStopped(DWORD pid, std::chrono::steady_clock::time_point end)
{
    for (;;) {
        if (!processStopped(pid))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void giveUp(DWORD pid)
{
    std::lock_guard<std::mutex> lock(givenUpMutex);
    if (givenUp.size() >= MaxSilent)
        givenUp.clear();
    givenUp.insert(pid);
}

} // namespace Accessibility
