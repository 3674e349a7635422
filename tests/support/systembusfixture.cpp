#include "systembusfixture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QTest>

namespace ZandorTest
{

namespace
{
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

    QString text(const QVariant& value);

    QString argumentText(const QDBusArgument& argument)
    {
        QStringList items;
        switch (argument.currentType()) {
        case QDBusArgument::ArrayType: {
            argument.beginArray();
            while (!argument.atEnd())
                items << text(argument.asVariant());
            argument.endArray();
            return QStringLiteral("[") + items.join(QStringLiteral(", ")) + QStringLiteral("]");
        }
        case QDBusArgument::StructureType: {
            argument.beginStructure();
            while (!argument.atEnd())
                items << text(argument.asVariant());
            argument.endStructure();
            return QStringLiteral("(") + items.join(QStringLiteral(", ")) + QStringLiteral(")");
        }
        case QDBusArgument::MapType: {
            argument.beginMap();
            while (!argument.atEnd()) {
                argument.beginMapEntry();
                const QString key = text(argument.asVariant());
                const QString value = text(argument.asVariant());
                argument.endMapEntry();
                items << key + QStringLiteral(": ") + value;
            }
            argument.endMap();
            return QStringLiteral("{") + items.join(QStringLiteral(", ")) + QStringLiteral("}");
        }
        default:
            return text(argument.asVariant());
        }
    }

    QString text(const QVariant& value)
    {
        if (value.canConvert<QDBusArgument>())
            return argumentText(value.value<QDBusArgument>());
        if (value.canConvert<QDBusVariant>())
            return text(value.value<QDBusVariant>().variant());
        if (value.type() == QVariant::Bool)
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return value.toString();
    }
} // namespace

SystemBusFixture::SystemBusFixture() = default;

SystemBusFixture::~SystemBusFixture()
{
    for (auto& mock : m_mocks)
        stop(*mock);
    stop(m_daemon);
}

bool SystemBusFixture::start(QString* error)
{
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!m_dir.isValid())
        return fail(QStringLiteral("no folder"));
    m_daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
            QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus")) });
    if (!m_daemon.waitForStarted(10000))
        return fail(QStringLiteral("dbus-daemon did not start"));
    QByteArray line;
    QDeadlineTimer deadline(10000);
    while (!line.contains('\n')) {
        if (deadline.hasExpired()
            || !m_daemon.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return fail(QStringLiteral("dbus-daemon gave no address: ")
                + QString::fromLocal8Bit(m_daemon.readAllStandardError()).right(2000));
        line += m_daemon.readAllStandardOutput();
    }
    m_address = QString::fromUtf8(line).trimmed();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toLocal8Bit());
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return fail(QStringLiteral("the private bus cannot be reached"));
    // The id the daemon gives on a connection of our own must be the one the system bus gives.
    auto busId = [](QDBusConnection connection) {
        QDBusInterface daemon(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), connection);
        QDBusReply<QString> id = daemon.call(QStringLiteral("GetId"));
        return id.isValid() ? id.value() : QString();
    };
    const QString own = busId(QDBusConnection::connectToBus(m_address, QStringLiteral("zandor-fixture")));
    QDBusConnection::disconnectFromBus(QStringLiteral("zandor-fixture"));
    if (own.isEmpty() || busId(bus) != own)
        return fail(QStringLiteral("this process already uses another system bus; refusing to run"));
    return true;
}

bool SystemBusFixture::startMock(
    const QString& templateName, const QString& busName, const QString& parameters)
{
    auto mock = std::make_shared<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    mock->setProcessEnvironment(env);
    mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
        QStringLiteral("--template"), templateName };
    if (!parameters.isEmpty())
        arguments << QStringLiteral("--parameters") << parameters;
    // Debian's interpreter, where python3-dbusmock is installed.
    mock->start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!mock->waitForStarted(10000))
        return false;
    m_mocks << mock;
    QDBusConnectionInterface* bus = QDBusConnection::systemBus().interface();
    return QTest::qWaitFor([&]() { return bus->isServiceRegistered(busName).value(); }, 20000);
}

bool SystemBusFixture::addMethod(const QString& busName, const QString& path, const QString& interface,
    const QString& name, const QString& inSignature, const QString& outSignature, const QString& code)
{
    return mockCall(
        busName, path, QStringLiteral("AddMethod"), { interface, name, inSignature, outSignature, code });
}

bool SystemBusFixture::mockCall(
    const QString& busName, const QString& path, const QString& method, const QVariantList& arguments)
{
    QDBusInterface mock(
        busName, path, QStringLiteral("org.freedesktop.DBus.Mock"), QDBusConnection::systemBus());
    const QDBusMessage reply = mock.callWithArgumentList(QDBus::Block, method, arguments);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning().noquote() << "SystemBusFixture::mockCall / " + method + ": " + reply.errorMessage();
    return reply.type() != QDBusMessage::ErrorMessage;
}

QStringList SystemBusFixture::calls(const QString& busName, const QString& path)
{
    QDBusInterface mock(
        busName, path, QStringLiteral("org.freedesktop.DBus.Mock"), QDBusConnection::systemBus());
    const QDBusMessage reply = mock.call(QStringLiteral("GetCalls"));
    QStringList result;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return result;
    // a(tsav): time, method, arguments.
    const QDBusArgument calls = reply.arguments().first().value<QDBusArgument>();
    calls.beginArray();
    while (!calls.atEnd()) {
        calls.beginStructure();
        quint64 time = 0;
        QString method;
        calls >> time >> method;
        QStringList arguments;
        calls.beginArray();
        while (!calls.atEnd()) {
            QDBusVariant value;
            calls >> value;
            arguments << text(value.variant());
        }
        calls.endArray();
        calls.endStructure();
        result << method + QStringLiteral("(") + arguments.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    calls.endArray();
    return result;
}

bool SystemBusFixture::clearCalls(const QString& busName, const QString& path)
{
    return mockCall(busName, path, QStringLiteral("ClearCalls"), {});
}

} // namespace ZandorTest
