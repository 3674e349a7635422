#include "desktop/windows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <thread>

#include "desktopconnection.h"
#include <X11/Xatom.h>

namespace
{

void setError(DWORD error)
{
    DesktopConnection& c = DesktopConnection::instance();
    QMutexLocker locker(&c.mutex());
    c.setLastError(error);
}

// Applies the show command to the first client window the process maps within five seconds. It
// watches on a connection of its own, so that the caller's connection stays free.
void applyShowLater(qint64 pid, int show)
{
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty() || pid <= 0)
        return;
    std::thread([name, pid, show] {
        Display* d = XOpenDisplay(name.constData());
        if (!d)
            return;
        const Window root = DefaultRootWindow(d);
        XSelectInput(d, root, PropertyChangeMask);
        const Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", False);
        const Atom wmPid = XInternAtom(d, "_NET_WM_PID", False);
        const qint64 deadline = qint64(GetTickCount()) + 5000;
        auto findWindow = [&]() -> Window {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            Window found = 0;
            if (XGetWindowProperty(
                    d, root, clients, 0, 1 << 16, False, XA_WINDOW, &type, &format, &count, &after, &data)
                    == Success
                && data) {
                const auto* windows = reinterpret_cast<const Window*>(data);
                for (unsigned long i = 0; i < count && !found; ++i) {
                    unsigned char* p = nullptr;
                    unsigned long n = 0;
                    if (XGetWindowProperty(
                            d, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &p)
                            == Success
                        && p && n == 1 && qint64(*reinterpret_cast<const unsigned long*>(p)) == pid)
                        found = windows[i];
                    if (p)
                        XFree(p);
                }
            }
            if (data)
                XFree(data);
            return found;
        };
        Window window = findWindow();
        while (!window) {
            const qint64 left = deadline - qint64(GetTickCount());
            if (left <= 0)
                break;
            pollfd fd = { ConnectionNumber(d), POLLIN, 0 };
            if (!XPending(d))
                ::poll(&fd, 1, int(left));
            while (XPending(d)) {
                XEvent event;
                XNextEvent(d, &event);
            }
            window = findWindow();
        }
        XCloseDisplay(d);
        if (window)
            ShowWindow(HWND(window), show);
    }).detach();
}

bool start(const QString& program, const QStringList& arguments, const QString& directory, qint64* pid)
{
    qint64 started = 0;
    const bool ok = QProcess::startDetached(program, arguments, directory, &started);
    if (pid)
        *pid = ok ? started : 0;
    if (!ok)
        setError(ERROR_FILE_NOT_FOUND);
    return ok;
}

} // namespace

bool ProcessSnapshot(QList<ProcessEntry>* entries)
{
    QDir proc(QStringLiteral("/proc"));
    if (!entries || !proc.exists())
        return false;
    entries->clear();
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const DWORD pid = name.toUInt(&isPid);
        if (!isPid)
            continue;
        QString exe = QFile::symLinkTarget(proc.filePath(name + QStringLiteral("/exe")));
        if (exe.isEmpty()) {
            // Others' processes hide their executable; their command name still tells.
            QFile comm(proc.filePath(name + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly))
                exe = QString::fromLocal8Bit(comm.readAll()).trimmed();
        }
        entries->append({ pid, exe });
    }
    return true;
}

BOOL TerminateProcess(DWORD pid, int exitCode)
{
    Q_UNUSED(exitCode)
    if (pid == 0 || ::kill(pid_t(pid), SIGKILL) != 0) {
        setError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return 0;
    }
    return 1;
}

BOOL ShellExecuteEx(const QString& verb, const QString& file, const QString& parameters,
    const QString& directory, int show, qint64* pid)
{
    if (pid)
        *pid = 0;
    if (file.isEmpty() || verb == QLatin1String("find") || verb == QLatin1String("properties")) {
        setError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    const QStringList arguments = QProcess::splitCommand(parameters);
    const QFileInfo info(file);
    qint64 started = 0;
    bool ok = false;
    if (verb == QLatin1String("print")) {
        ok = start(QStringLiteral("lp"), { file }, directory, &started);
    } else if (verb == QLatin1String("runas")) {
        ok = start(QStringLiteral("pkexec"), QStringList { file } + arguments, directory, &started);
    } else if (info.isFile() && info.isExecutable() && (verb.isEmpty() || verb == QLatin1String("open"))) {
        ok = start(info.absoluteFilePath(), arguments, directory, &started);
    } else {
        ok = start(QStringLiteral("xdg-open"), { file }, directory, &started);
    }
    if (ok && show != SW_SHOWNORMAL && show != SW_SHOW && show != SW_SHOWDEFAULT)
        applyShowLater(started, show);
    if (pid)
        *pid = started;
    return ok ? 1 : 0;
}
