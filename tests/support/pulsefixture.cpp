#include "pulsefixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>

namespace ZandorTest
{

PulseFixture::PulseFixture()
{
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // Its log, on standard error, tells when it is ready.
    m_server.setReadChannel(QProcess::StandardError);
}

PulseFixture::~PulseFixture()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

QString PulseFixture::server() const
{
    return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("native"));
}

bool PulseFixture::start(QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text + QStringLiteral(": ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return false;
    };
    if (!m_dir.isValid())
        return fail(QStringLiteral("no folder"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    m_server.setProcessEnvironment(env);
    m_server.start(QStringLiteral("pulseaudio"),
        { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
            QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=info"), QStringLiteral("-L"),
            QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=")
                + m_dir.filePath(QStringLiteral("native")),
            QStringLiteral("-L"),
            QStringLiteral("module-null-sink sink_name=alpha sink_properties=device.description=Alpha"),
            QStringLiteral("-L"),
            QStringLiteral("module-null-sink sink_name=beta sink_properties=device.description=Beta") });
    if (!m_server.waitForStarted(10000))
        return fail(QStringLiteral("pulseaudio did not start"));
    QByteArray log;
    // One bound for the whole start, however the output trickles in; an ended server stops it.
    QDeadlineTimer deadline(20000);
    while (!log.contains("Daemon startup complete")) {
        if (deadline.hasExpired()
            || !m_server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return fail(QStringLiteral("pulseaudio did not come up: ")
                + QString::fromLocal8Bit(log + m_server.readAllStandardError()).right(2000));
        log += m_server.readAllStandardError();
    }
    // Its later output is read and dropped so that it never blocks on a full pipe.
    QObject::connect(
        &m_server, &QProcess::readyReadStandardError, [this]() { m_server.readAllStandardError(); });
    qputenv("PULSE_SERVER", server().toLocal8Bit());
    return true;
}

QString PulseFixture::pactl(const QStringList& arguments, int* exitCode) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), server());
    env.insert(QStringLiteral("HOME"), m_dir.path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(20000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool PulseFixture::useAlsaPlugin()
{
    QFile config(m_dir.filePath(QStringLiteral(".asoundrc")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    const QByteArray server = this->server().toUtf8();
    config.write("ctl.!default {\n    type pulse\n    server \"" + server + "\"\n}\n");
    config.write("pcm.!default {\n    type pulse\n    server \"" + server + "\"\n}\n");
    config.close();
    qputenv("HOME", m_dir.path().toLocal8Bit());
    qputenv("PULSE_SERVER", QByteArray("unix:") + m_dir.filePath(QStringLiteral("nowhere")).toLocal8Bit());
    return true;
}

} // namespace ZandorTest
