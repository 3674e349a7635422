#include "accessibilitybus.h"

#include "accessibilitywalk.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutexLocker>

// Xlib's macros last: Qt's headers must not see them.
#include "desktopconnection.h"
#include <X11/Xatom.h>

namespace Accessibility
{

void onChange(AtspiEvent* event, void*)
{
    // GTK 4's names are made as they show from the whole window: it is walked again.
    if (event->type && std::strstr(event->type, "accessible-name") && !knownGtk4(event->source))
        Bus::instance().renamed(event->source, &event->any_data);
    else if (event->type && std::strstr(event->type, "accessible-name"))
        Bus::instance().changed(event->source);
    else if (event->type && std::strstr(event->type, "children-changed"))
        Bus::instance().changed(event->source);
    else if (event->type && std::strstr(event->type, "defunct"))
        Bus::instance().changed(event->source);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

QString Bus::busAddress()
{
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    {
        DesktopConnection& c = DesktopConnection::instance();
        QMutexLocker locker(&c.mutex());
        if (c.display()) {
            bool ok = false;
            const QByteArray value = c.property(c.root(), c.atom("AT_SPI_BUS"), XA_STRING, 8, &ok);
            if (ok && !value.isEmpty())
                return QString::fromUtf8(value);
        }
    }
    // Only a session bus that is really there: no bus is to be started for us.
    const QString session = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (session.isEmpty())
        return QString();
    const QString name = QStringLiteral("zandor.accessibility.session");
    QString found;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(session, name);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                QStringLiteral("GetAddress"));
            const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs * 4);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                found = reply.arguments().constFirst().toString();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return found;
}

bool Bus::answers(const QString& address)
{
    const QString name = QStringLiteral("zandor.accessibility.probe");
    bool connected = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        connected = bus.isConnected();
    }
    QDBusConnection::disconnectFromBus(name);
    return connected;
}

} // namespace Accessibility
