#include "desktop/windows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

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
// watches on a connection of its own, on the caller's event loop, and goes when done.
class ShowWhenMapped : public QObject
{
public:
    ShowWhenMapped(Display* display, qint64 pid, int show)
        : m_display(display)
        , m_pid(pid)
        , m_show(show)
        , m_notifier(ConnectionNumber(display), QSocketNotifier::Read, this)
    {
        // Children of the application go with it, so that none outlives the process's objects.
        if (QCoreApplication::instance()
            && QCoreApplication::instance()->thread() == QThread::currentThread())
            setParent(QCoreApplication::instance());
        XSelectInput(m_display, DefaultRootWindow(m_display), PropertyChangeMask);
        XFlush(m_display);
        connect(&m_notifier, &QSocketNotifier::activated, this, &ShowWhenMapped::check);
        QTimer::singleShot(5000, this, &QObject::deleteLater);
        check();
    }
    ~ShowWhenMapped() override { XCloseDisplay(m_display); }

private:
    void check()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
        if (m_done)
            return;
        const Window window = find();
        if (!window)
            return;
        m_done = true;
        ShowWindow(HWND(window), m_show);
        deleteLater();
    }

    Window find()
    {
        const Window root = DefaultRootWindow(m_display);
        const Atom clients = XInternAtom(m_display, "_NET_CLIENT_LIST", False);
        const Atom wmPid = XInternAtom(m_display, "_NET_WM_PID", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        Window found = 0;
        if (XGetWindowProperty(
                m_display, root, clients, 0, 1 << 16, False, XA_WINDOW, &type, &format, &count, &after, &data)
                == Success
            && data) {
            const auto* windows = reinterpret_cast<const Window*>(data);
            for (unsigned long i = 0; i < count && !found; ++i) {
                unsigned char* p = nullptr;
                unsigned long n = 0;
                if (XGetWindowProperty(m_display, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                        &n, &after, &p)
                        == Success
                    && p && n == 1 && qint64(*reinterpret_cast<const unsigned long*>(p)) == m_pid)
                    found = windows[i];
                if (p)
                    XFree(p);
            }
        }
        if (data)
            XFree(data);
        return found;
    }

    Display* m_display;
    qint64 m_pid;
    int m_show;
    bool m_done = false;
    QSocketNotifier m_notifier;
};

void applyShowLater(qint64 pid, int show)
{
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty() || pid <= 0)
        return;
    Display* d = XOpenDisplay(name.constData());
    if (d)
        new ShowWhenMapped(d, pid, show);
}

// How long the desktop's opener may take to tell whether it could open something. Openers that
// run the program they chose in the foreground are still running then: that counts as opened.
constexpr int openerAnswerMs = 10000;

// Runs the desktop's opener (xdg-open) on target in directory, detached so that it outlives the
// wait. Its exit status: 0 opened, 2 no such file, others no program for it; -1 when it still runs
// after the wait; -2 when it cannot be run. *pid is the opener's pid when it started.
int runOpener(const QString& target, const QString& directory, qint64* pid)
{
    *pid = 0;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return -2;
    // Everything the children use is made before forking: after it they call only
    // async-signal-safe functions.
    const QByteArray path = QFile::encodeName(program);
    const QByteArray argument = QFile::encodeName(target);
    const QByteArray dir = QFile::encodeName(directory);
    char* const argv[]
        = { const_cast<char*>(path.constData()), const_cast<char*>(argument.constData()), nullptr };
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -2;
    // The first child forks the watcher and leaves at once, so nothing here waits for the
    // opener's end; the watcher runs the opener and writes its pid and exit status to the pipe.
    const pid_t first = ::fork();
    if (first == 0) {
        ::close(fds[0]);
        if (::fork() != 0)
            ::_exit(0);
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        ::sigaction(SIGCHLD, &standard, nullptr);
        // Nobody may read the status any more once the wait is over.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, nullptr);
        const pid_t opener = ::fork();
        if (opener == 0) {
            if (!dir.isEmpty() && ::chdir(dir.constData()) != 0)
                ::_exit(2);
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        const qint32 sent = opener > 0 ? qint32(opener) : 0;
        if (::write(fds[1], &sent, sizeof sent) != ssize_t(sizeof sent) || opener <= 0)
            ::_exit(1);
        int status = 0;
        while (::waitpid(opener, &status, 0) < 0 && errno == EINTR) { }
        const unsigned char code = WIFEXITED(status) ? (unsigned char)WEXITSTATUS(status) : 255;
        (void)!::write(fds[1], &code, 1);
        ::_exit(0);
    }
    ::close(fds[1]);
    if (first < 0) {
        ::close(fds[0]);
        return -2;
    }
    while (::waitpid(first, nullptr, 0) < 0 && errno == EINTR) { }
    QByteArray answer;
    QDeadlineTimer deadline(openerAnswerMs);
    while (answer.size() < int(sizeof(qint32)) + 1) {
        pollfd p = { fds[0], POLLIN, 0 };
        const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[8];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, int(n));
    }
    ::close(fds[0]);
    if (answer.size() < int(sizeof(qint32)))
        return -2;
    qint32 opener = 0;
    memcpy(&opener, answer.constData(), sizeof opener);
    *pid = opener;
    if (opener <= 0)
        return -2;
    if (answer.size() == int(sizeof(qint32)))
        return -1;
    const int code = (unsigned char)answer.at(int(sizeof(qint32)));
    // 127: the opener could not be executed at all.
    return code == 127 ? -2 : code;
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

// A bare program name (no folder in it) that the shell would run: its path on PATH, else "".
QString onPath(const QString& file, const QString& verb)
{
    if (file.contains(QLatin1Char('/')) || (!verb.isEmpty() && verb != QLatin1String("open")))
        return QString();
    return QStandardPaths::findExecutable(file);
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
    } else if (const QString program = onPath(file, verb); !program.isEmpty()) {
        ok = start(program, arguments, directory, &started);
    } else {
        const int code = runOpener(file, directory, &started);
        ok = code == 0 || code == -1;
        if (!ok)
            setError(code == 2 ? ERROR_FILE_NOT_FOUND : ERROR_NO_ASSOCIATION);
    }
    if (ok && show != SW_SHOWNORMAL && show != SW_SHOW && show != SW_SHOWDEFAULT)
        applyShowLater(started, show);
    if (pid)
        *pid = started;
    return ok ? 1 : 0;
}
