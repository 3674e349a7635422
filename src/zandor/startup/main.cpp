#include "clientsettings.h"
#include "clientstartup.h"
#include "corethread.h"
#include "mainwindow.h"
#include "qzandorapplication.h"
#include "startupoptions.h"

#include "desktop/findwindows.h"
#include "script/luahost.h"
#include "shared/settings.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTranslator>

#include "zandorlogging.h"
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
void debugMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Q_UNUSED(type)
    Q_UNUSED(context)
    const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss:zzz"))
        + QStringLiteral(" | ") + message + QLatin1Char('\n'))
                                .toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// The maker's web domain unless the installation names another one.
QString organizationDomain(const QString& appDir)
{
    QFile file(QDir(appDir).filePath(Nortavex::Settings::installationFileName()));
    if (file.size() < 65536 && file.open(QIODevice::ReadOnly)) {
        const QString domain = QJsonDocument::fromJson(file.readAll())
                                   .object()
                                   .value(QStringLiteral("organizationDomain"))
                                   .toString();
        if (!domain.isEmpty())
            return domain;
    }
    return QStringLiteral("nortavex.com");
}

// Whether a user can answer a message box: there is a screen to show it on, the program was
// not asked to stay in the tray, and its standard input is open (a program started with it
// closed has nobody behind it; a desktop's launcher gives /dev/null, and a user to answer).
// Otherwise a box would wait for ever.
bool someoneToAnswer(const StartupOptions::Table& options, bool inputOpen)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    if (options.contains(QStringLiteral("tray")))
        return false;
    return inputOpen;
}

// The box's text always goes to the log; the box itself only where someone can press OK (tests
// set ZANDOR6_NO_MESSAGE_BOXES).
void criticalBox(const QString& title, const QString& text, bool askUser)
{
    qCWarning(lcFrontEnd).noquote() << QStringLiteral("main / message box: ") + title + QStringLiteral(" / ")
            + text;
    if (askUser && !qEnvironmentVariableIsSet("ZANDOR6_NO_MESSAGE_BOXES"))
        QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
}

// Why the back end in process did not start, as the user can act on it.
QString startFailure(const CoreThread& core, quint16 port)
{
    switch (core.failure()) {
    case CoreThread::Failure::PortInUse:
        return QObject::tr("Port %1 on %2 is in use by another program: the Zandor back-end cannot listen on "
                           "it.\nClose that program, or start Zandor with another port (--port=).")
            .arg(port)
            .arg(core.listenAddress());
    case CoreThread::Failure::AlreadyRunning:
        return QObject::tr(
            "A Zandor back-end is already running in this user session.\nCheck your traybar or "
            "taskbar for the Zandor icon.");
    default:
        return QObject::tr("The Zandor back-end did not start: the lines above in its log tell why.");
    }
}

// The exit, once asked for (a termination signal, the window's Quit), takes at most this long:
// then the watchdog writes what the back end holds unwritten and ends the process. The back
// end's thread may be stuck in a call that nothing interrupts (a script's blocking read, a
// plug-in's device call), and a user or a service manager that asked the program to end must
// not wait for it.
constexpr int ExitGraceMs = 1500;
// The whole exit, pause included, fits in this; the watchdog ends whatever is left of it at
// the deadline.
constexpr int ExitBudgetMs = 2000;
constexpr int ExitDeadlineMs = 2500;
// The status of an exit the watchdog forced: a service manager or a script sees that the normal
// exit did not happen (and that the sanitizer build's leak check did not run).
constexpr int ForcedExitStatus = 3;

int watchdogPipe[2] = { -1, -1 };
std::mutex watchdogMutex;
CoreThread* watchedCore = nullptr; // under watchdogMutex
bool backendEnded = false; // under watchdogMutex: the rest of the exit is the program's own

// Async-signal-safe.
void armExitWatchdog()
{
    const char byte = 1;
    const ssize_t written = ::write(watchdogPipe[1], &byte, 1);
    Q_UNUSED(written)
}

void startExitWatchdog()
{
    if (::pipe2(watchdogPipe, O_CLOEXEC) != 0)
        return;
    std::thread([] {
        char byte = 0;
        while (::read(watchdogPipe[0], &byte, 1) < 0 && errno == EINTR) { }
        const auto armed = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(armed + std::chrono::milliseconds(ExitGraceMs));
        {
            std::lock_guard<std::mutex> lock(watchdogMutex);
            if (!backendEnded) {
                qCDebug(lcFrontEnd) << "Core did not exit, just exiting and ripping the guts out.";
                qCWarning(lcFrontEnd).noquote()
                    << QStringLiteral("main / the back end did not end within %1 ms: its data is written "
                                      "and the process ends without the rest of its exit (status %2).")
                           .arg(ExitGraceMs)
                           .arg(ForcedExitStatus);
                if (watchedCore)
                    watchedCore->flushStuckBackend();
                qCDebug(lcFrontEnd) << "main / the back end's data is written, goodbye.";
                std::fflush(stderr);
                ::_exit(ForcedExitStatus);
            }
        }
        // The rest of the exit holds nothing unwritten (the window saved its settings as it
        // went): should it take too long all the same, it is cut short, and says so.
        std::this_thread::sleep_until(armed + std::chrono::milliseconds(ExitDeadlineMs));
        qCWarning(lcFrontEnd).noquote() << QStringLiteral(
            "main / the exit did not end within %1 ms, just exiting and ripping the guts out "
            "(status %2).")
                                               .arg(ExitDeadlineMs)
                                               .arg(ForcedExitStatus);
        std::fflush(stderr);
        ::_exit(ForcedExitStatus);
    }).detach();
}

// SIGINT and SIGTERM end the event loop, so that the exit sequence (and the back end's save)
// runs as after the Exit command. A script running on the back end's thread is ended first, or the
// back end would never get to its exit; the watchdog is armed, should it not get there all the same.
int signalPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    Nortavex::Script::LuaHost::requestTermination();
    armExitWatchdog();
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[0], &byte, 1);
    Q_UNUSED(written)
}

QSocketNotifier* watchTerminationSignals(QObject* parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return nullptr;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier]() {
        notifier->setEnabled(false);
        char byte = 0;
        const ssize_t got = ::read(signalPipe[1], &byte, 1);
        Q_UNUSED(got)
        qCDebug(lcFrontEnd) << "main / termination signal, exiting";
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return notifier;
}
} // namespace

int main(int argc, char* argv[])
{
    // Asked first: once closed, the number is the next file's that the program opens.
    struct stat input = {};
    const bool inputOpen = ::fstat(STDIN_FILENO, &input) == 0;
    // A service manager keeps what the program writes to stderr: by default only warnings and
    // worse, the developer's diagnostics when QT_LOGGING_RULES (or QT_LOGGING_CONF) asks for
    // them, as those rules come after these.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // No crash reporter on this platform.
    auto* app = new QZandorApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zandor 6"));
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0.94"));
    QCoreApplication::setOrganizationDomain(organizationDomain(QCoreApplication::applicationDirPath()));
    QCoreApplication::setOrganizationName(QStringLiteral("Nortavex"));

    qInstallMessageHandler(debugMessageHandler);
    startExitWatchdog();

    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QString appDir = QCoreApplication::applicationDirPath();
    auto* clientSettings = new Nortavex::ClientSettings(QDir(appDir), QDir(dataDir), nullptr);

    auto* translator = new QTranslator();
    translator->load(QStringLiteral("zandor6_") + clientSettings->language() + QStringLiteral(".qm"));
    QCoreApplication::installTranslator(translator);

    auto* chooser = new ClientStartup(nullptr);

    const StartupOptions::Table options = StartupOptions::parse(QCoreApplication::arguments());
    const bool skipChooser = StartupOptions::apply(options, *chooser, ClientStartup::defaultPassword());

    // The same names the window finder joins into this session's "host|user".
    const QString hostName = FindWindows::currentHostName();
    const QString userName = FindWindows::currentUserName();

    auto earlyExit = [&](int code) {
        delete chooser;
        delete translator;
        delete clientSettings;
        delete app;
        return code;
    };

    if (!skipChooser && chooser->exec() != QDialog::Accepted)
        return earlyExit(0);

    appDir = QCoreApplication::applicationDirPath();
    quint16 port = quint16(chooser->port());
    const bool inProcess = chooser->mode() == 0;

    CoreThread* coreThread = nullptr;
    QString password = chooser->password();
    if (inProcess) {
        // What the start leaves out is what the back end has stored, which the user may have
        // chosen in the settings.
        const QPair<QString, quint16> given = StartupOptions::backEndConnection(
            options, skipChooser, chooser->password(), chooser->port(), ClientStartup::defaultPassword());
        coreThread = new CoreThread(
            appDir, dataDir, hostName, userName, given.first, given.second, chooser->secure(), nullptr);
        coreThread->start();
        port = coreThread->waitForPort();
        if (port == 0) {
            criticalBox(QObject::tr("Could not start Zandor back-end"),
                startFailure(*coreThread, coreThread->listenPort()), someoneToAnswer(options, inputOpen));
            // The thread has ended or is ending without a back end: wait for it, so that nothing
            // of it outlives the application object.
            coreThread->wait();
            delete coreThread;
            return earlyExit(-1);
        }
        password = coreThread->password();
        // On standard output, whatever the log's rules: a caller that asked for port 0 (any free
        // one) learns here which one it got.
        std::fprintf(stdout, "main / the back end listens on port %u\n", unsigned(port));
        std::fflush(stdout);
        std::lock_guard<std::mutex> lock(watchdogMutex);
        watchedCore = coreThread;
    }

    watchTerminationSignals(app);

    auto* window
        = new MainWindow(*clientSettings, appDir, dataDir, nullptr, hostName, userName, chooser->addresses(),
            password, port, chooser->secure(), options.value(QStringLiteral("gui")), inProcess);
    if (options.contains(QStringLiteral("tray")))
        window->startInTray();
    else
        window->show();

    const int result = QCoreApplication::exec();
    armExitWatchdog();
    QElapsedTimer exitClock;
    exitClock.start();

    delete window;
    // Objects handed to deleteLater while the window went would otherwise never be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    if (coreThread) {
        // Asked at once (a second quit is harmless); waited for until it ends or the watchdog
        // ends the process.
        coreThread->stopBackend();
        coreThread->wait();
    }
    {
        std::lock_guard<std::mutex> lock(watchdogMutex);
        watchedCore = nullptr;
        backendEnded = true;
    }
    delete coreThread;
    qCDebug(lcFrontEnd) << "main / exit done, goodbye.";

    delete chooser;
    delete translator;
    delete clientSettings;
    delete app;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build's leak check would run after main, where the watchdog's deadline cuts
    // it short on a busy machine (status 3): it runs here, in the time of the pause below.
    __lsan_do_leak_check();
#endif
    // The usual pause before leaving, shortened so that the whole exit stays within its budget.
    QThread::msleep(unsigned(qBound<qint64>(0, ExitBudgetMs - exitClock.elapsed(), 1000)));
    return result;
}
