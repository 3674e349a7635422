#include "displayfixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>

namespace ZandorTest
{

namespace
{

    bool hasProperty(Display* d, Window w, Atom name)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, w, name, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data);
        const bool found = data && items > 0;
        if (data)
            XFree(data);
        return found;
    }

    // Waits on the display's own events until the window manager has announced itself and manages a
    // window of ours: the announcement comes before the manager takes new windows.
    bool waitForManager(const QString& name, int timeoutMs)
    {
        Display* d = XOpenDisplay(name.toLocal8Bit().constData());
        if (!d)
            return false;
        const Window root = DefaultRootWindow(d);
        XSelectInput(d, root, PropertyChangeMask);
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        const Atom wmState = XInternAtom(d, "WM_STATE", False);
        const Window trial = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
        XSelectInput(d, trial, PropertyChangeMask);
        QDeadlineTimer deadline(timeoutMs);
        bool ready = false;
        while (!deadline.hasExpired()) {
            if (hasProperty(d, root, check)) {
                if (hasProperty(d, trial, wmState)) {
                    ready = true;
                    break;
                }
                // Mapped too early, the window stays unmanaged: ask again.
                XUnmapWindow(d, trial);
                XMapWindow(d, trial);
                XFlush(d);
            }
            while (XPending(d)) {
                XEvent event;
                XNextEvent(d, &event);
            }
            pollfd fd = { ConnectionNumber(d), POLLIN, 0 };
            ::poll(&fd, 1, int(qBound<qint64>(1, deadline.remainingTime(), 200)));
        }
        XDestroyWindow(d, trial);
        XCloseDisplay(d);
        return ready;
    }

    void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

} // namespace

DisplayFixture::DisplayFixture() = default;

DisplayFixture::~DisplayFixture()
{
    // The server stays until the process ends (see the class).
    stop(m_manager);
}

bool DisplayFixture::start(QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // -displayfd 1: the server picks a free number and writes it to our pipe once it listens.
    QList<QByteArray> arguments { "Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten",
        "tcp", "+extension", "RANDR" };
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int out[2] = { -1, -1 };
    if (::pipe2(out, O_CLOEXEC) != 0)
        return fail(QStringLiteral("no pipe for Xvfb"));
    // Nobody reads its chatter: a full pipe would stall the server.
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(nothing);
    if (pid < 0) {
        ::close(out[0]);
        return fail(QStringLiteral("Xvfb did not start"));
    }
    m_serverPid = pid;
    QByteArray number;
    QDeadlineTimer deadline(20000);
    while (!number.contains('\n') && !deadline.hasExpired()) {
        pollfd fd = { out[0], POLLIN, 0 };
        if (::poll(&fd, 1, int(qBound<qint64>(1, deadline.remainingTime(), 1000))) <= 0)
            continue;
        char bytes[64];
        const ssize_t got = ::read(out[0], bytes, sizeof bytes);
        if (got <= 0)
            break; // the server ended
        number.append(bytes, int(got));
    }
    // The read end stays open for the server's life, which is the process's: a write to a pipe
    // nobody holds would end it.
    if (!number.contains('\n')) {
        ::close(out[0]);
        ::kill(pid_t(m_serverPid), SIGKILL);
        ::waitpid(pid_t(m_serverPid), nullptr, 0);
        m_serverPid = 0;
        return fail(QStringLiteral("Xvfb gave no display"));
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    qputenv("DISPLAY", m_display.toLocal8Bit());

    m_manager.setProgram(QStringLiteral("openbox"));
    m_manager.setArguments({ QStringLiteral("--sm-disable") });
    m_manager.setProcessEnvironment(environment());
    m_manager.setStandardOutputFile(QProcess::nullDevice());
    m_manager.setStandardErrorFile(QProcess::nullDevice());
    m_manager.start();
    if (!m_manager.waitForStarted(10000))
        return fail(QStringLiteral("openbox did not start"));
    if (!waitForManager(m_display, 20000))
        return fail(QStringLiteral("openbox did not announce itself"));
    return true;
}

QProcessEnvironment DisplayFixture::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The probe is a helper, not under test: its own leaks and Qt's are not ours to report.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

QString DisplayFixture::run(const QString& program, const QStringList& arguments, int* exitCode) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    process.waitForFinished(10000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

ProbeWindow::ProbeWindow(const DisplayFixture& display, QObject* parent)
    : QObject(parent)
    , m_fixture(display)
{
}

ProbeWindow::~ProbeWindow()
{
    stop(m_process);
}

bool ProbeWindow::start(const QStringList& arguments, int timeoutMs)
{
    return startProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/probewindow"), arguments,
        m_fixture.environment(), timeoutMs);
}

void ProbeWindow::writeLine(const QString& line)
{
    m_process.write((line + QLatin1Char('\n')).toLocal8Bit());
    m_process.waitForBytesWritten(5000);
}

bool ProbeWindow::startProgram(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment, int timeoutMs)
{
    m_lines.clear();
    m_window = 0;
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        qWarning().noquote() << "ProbeWindow::startProgram / did not start:" << program
                             << m_process.errorString();
        return false;
    }
    const QString line = waitForLine(QStringLiteral("ready "), timeoutMs);
    if (line.isEmpty()) {
        // What it said, for the failing test's log.
        qWarning().noquote() << "ProbeWindow::startProgram /" << program << "gave no window; it said:\n"
                             << m_lines.join(QLatin1Char('\n'))
                             << QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    m_window = line.mid(6).toUInt();
    m_lines.removeAll(line);
    return m_window != 0;
}

void ProbeWindow::readLines()
{
    while (m_process.canReadLine())
        m_lines << QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

QStringList ProbeWindow::lines()
{
    m_process.waitForReadyRead(0);
    readLines();
    return m_lines;
}

QString ProbeWindow::waitForLine(const QString& prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        for (const QString& line : qAsConst(m_lines))
            if (line.startsWith(prefix))
                return line;
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return QString();
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

bool ProbeWindow::command(const QString& line, int timeoutMs)
{
    const QString done = QStringLiteral("done");
    const int before = lines().count(done);
    writeLine(line);
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (lines().count(done) > before)
            return true;
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return false;
        // The caller's own events go on meanwhile.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_process.waitForReadyRead(10);
    }
}

bool ProbeWindow::waitForExit(int timeoutMs)
{
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}

} // namespace ZandorTest
