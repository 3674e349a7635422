#include "a11yfixture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>

namespace ZandorTest
{

namespace
{

    const char* const Python = "/usr/bin/python3";

    void stopProcess(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Waits, on the event loop, until the name has an owner on the bus.
    bool waitForName(QDBusConnection& bus, const QString& name, int timeoutMs)
    {
        QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForRegistration);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (bus.interface()->isServiceRegistered(name))
            return true;
        loop.exec();
        return bus.interface()->isServiceRegistered(name);
    }

} // namespace

AccessibilityBus::AccessibilityBus(const DisplayFixture& display)
    : m_display(display)
{
}

AccessibilityBus::~AccessibilityBus()
{
    stop();
}

void AccessibilityBus::stop()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("zandortest.session"));
    // The launcher ends itself and its bus when the session bus goes.
    stopProcess(m_session);
    if (m_launcher.state() != QProcess::NotRunning && !m_launcher.waitForFinished(5000))
        stopProcess(m_launcher);
}

bool AccessibilityBus::start(QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // No service folders: nothing is started behind the fixture's back.
    const QString config = m_dir.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write the bus configuration"));
    file.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
            .arg(m_dir.path())
            .toUtf8());
    file.close();
    m_session.setProgram(QStringLiteral("dbus-daemon"));
    m_session.setArguments({ QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
        QStringLiteral("--print-address=1") });
    m_session.setStandardErrorFile(QProcess::nullDevice());
    m_session.start();
    if (!m_session.waitForStarted(10000))
        return fail(QStringLiteral("dbus-daemon did not start"));
    QByteArray line;
    QDeadlineTimer deadline(10000);
    while (!line.contains('\n') && !deadline.hasExpired() && m_session.state() == QProcess::Running) {
        if (m_session.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            line += m_session.readAllStandardOutput();
    }
    m_address = QString::fromUtf8(line.trimmed());
    if (m_address.isEmpty())
        return fail(QStringLiteral("dbus-daemon gave no address"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

    m_launcher.setProgram(QStringLiteral("/usr/libexec/at-spi-bus-launcher"));
    m_launcher.setArguments({ QStringLiteral("--launch-immediately") });
    m_launcher.setProcessEnvironment(environment());
    m_launcher.setStandardOutputFile(QProcess::nullDevice());
    m_launcher.setStandardErrorFile(QProcess::nullDevice());
    m_launcher.start();
    if (!m_launcher.waitForStarted(10000))
        return fail(QStringLiteral("at-spi-bus-launcher did not start"));
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("zandortest.session"));
    if (!bus.isConnected())
        return fail(QStringLiteral("cannot connect to the private session bus"));
    if (!waitForName(bus, QStringLiteral("org.a11y.Bus"), 20000))
        return fail(QStringLiteral("the accessibility bus launcher did not register"));
    // Answered once the accessibility bus itself runs.
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 20000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toString().isEmpty())
        return fail(QStringLiteral("the accessibility bus did not start"));
    return true;
}

QProcessEnvironment AccessibilityBus::environment() const
{
    QProcessEnvironment env = m_display.environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    env.remove(QStringLiteral("NO_AT_BRIDGE"));
    env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // No settings daemon here: GTK's own defaults, no warnings about it.
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    return env;
}

QJsonObject AccessibilityBus::read(qint64 pid, const QString& role, const QString& name, int index) const
{
    QProcess helper;
    helper.setProcessEnvironment(environment());
    helper.start(QString::fromLatin1(Python),
        { QStringLiteral(ZANDOR_A11Y_PROGRAMS "/a11yread.py"), QString::number(pid), role, name,
            QString::number(index) });
    helper.waitForFinished(20000);
    return QJsonDocument::fromJson(helper.readAllStandardOutput()).object();
}

QString gtkProbeProgram()
{
    return QStringLiteral(ZANDOR_A11Y_PROGRAMS "/gtkprobe.py");
}

QString qtProbeProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/qtprobe");
}

} // namespace ZandorTest
