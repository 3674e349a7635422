#include "desktop/system.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDebug>
#include <QLoggingCategory>

#include <unistd.h>

namespace
{
Q_LOGGING_CATEGORY(lcPower, "zandor.desktop.power")

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString ManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString SessionInterface = QStringLiteral("org.freedesktop.login1.Session");

bool callManager(const QString& method, const QVariantList& arguments)
{
    QDBusInterface manager(Service, ManagerPath, ManagerInterface, QDBusConnection::systemBus());
    const QDBusMessage reply = manager.callWithArgumentList(QDBus::Block, method, arguments);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcPower).noquote() << "ExitWindowsEx / " + method + " refused: " + reply.errorMessage();
        return false;
    }
    return true;
}

// The id of the login session this process belongs to.
QString currentSessionId()
{
    QDBusInterface manager(Service, ManagerPath, ManagerInterface, QDBusConnection::systemBus());
    QDBusReply<QDBusObjectPath> path = manager.call(QStringLiteral("GetSessionByPID"), quint32(getpid()));
    if (!path.isValid()) {
        qCWarning(lcPower).noquote() << "ExitWindowsEx / no session: " + path.error().message();
        return QString();
    }
    QDBusInterface session(Service, path.value().path(), SessionInterface, QDBusConnection::systemBus());
    return session.property("Id").toString();
}
} // namespace

bool EnablePrivilege(const QString& name, bool enable)
{
    Q_UNUSED(name)
    Q_UNUSED(enable)
    return true;
}

BOOL ExitWindowsEx(UINT flags, DWORD reason)
{
    Q_UNUSED(reason)
    if (!QDBusConnection::systemBus().isConnected()) {
        qCWarning(lcPower) << "ExitWindowsEx / no system bus";
        return false;
    }
    if (flags & EWX_REBOOT)
        return callManager(QStringLiteral("Reboot"), { false });
    if (flags & (EWX_SHUTDOWN | EWX_POWEROFF))
        return callManager(QStringLiteral("PowerOff"), { false });
    const QString session = currentSessionId();
    if (session.isEmpty())
        return false;
    return callManager(QStringLiteral("TerminateSession"), { session });
}
