#include "desktop/system.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
Q_LOGGING_CATEGORY(lcDrives, "zandor.desktop.drives")

const QString UDisks = QStringLiteral("org.freedesktop.UDisks2");
const QString BlockPrefix = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");

// The device mounted on a folder, from the kernel's mount table.
QString mountedDevice(const QString& mountPoint)
{
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return QString();
    const QString wanted = QDir::cleanPath(mountPoint);
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 2)
            continue;
        // The table escapes blanks as \040.
        const QString point
            = QString::fromUtf8(fields.at(1)).replace(QStringLiteral("\\040"), QStringLiteral(" "));
        if (point == wanted && fields.at(0).startsWith('/'))
            return QString::fromUtf8(fields.at(0));
    }
    return QString();
}

// A NUL-terminated byte string of udisks2 as text.
QString udisksText(QByteArray bytes)
{
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    return QFile::decodeName(bytes);
}

// The device node of the file system udisks2 reports mounted on a folder ("" when it knows none).
// udisks2 is asked first: it is the one that ejects, and it knows mounts made in other mount
// namespaces than this process's.
QString udisksMountedDevice(const QString& mountPoint)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return QString();
    QDBusInterface manager(UDisks, QStringLiteral("/org/freedesktop/UDisks2"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), bus);
    const QDBusMessage reply = manager.call(QStringLiteral("GetManagedObjects"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcDrives).noquote() << "udisksMountedDevice / " + reply.errorMessage();
        return QString();
    }
    typedef QMap<QString, QVariantMap> Interfaces;
    QMap<QDBusObjectPath, Interfaces> objects;
    reply.arguments().constFirst().value<QDBusArgument>() >> objects;
    for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
        if (!object.key().path().startsWith(BlockPrefix))
            continue;
        const QVariant points = object.value()
                                    .value(QStringLiteral("org.freedesktop.UDisks2.Filesystem"))
                                    .value(QStringLiteral("MountPoints"));
        for (const QByteArray& point : qdbus_cast<QByteArrayList>(points))
            if (QDir::cleanPath(udisksText(point)) == mountPoint)
                return udisksText(
                    qdbus_cast<QByteArray>(object.value()
                                               .value(QStringLiteral("org.freedesktop.UDisks2.Block"))
                                               .value(QStringLiteral("Device"))));
    }
    return QString();
}

// udisks2 names a block object after the kernel's device name; only plain names are taken.
QString blockObject(const QString& devicePath)
{
    const QString name = QFileInfo(devicePath).fileName();
    if (name.isEmpty())
        return QString();
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
            return QString();
    return BlockPrefix + name;
}
} // namespace

QString DriveDevicePath(const QString& drive)
{
    if (drive.isEmpty())
        return QStringLiteral("/dev/sr0");
    if (drive.startsWith(QLatin1Char('/'))) {
        const QFileInfo info(drive);
        if (info.isDir()) {
            const QString folder = QDir::cleanPath(info.absoluteFilePath());
            QString device = udisksMountedDevice(folder);
            if (device.isEmpty())
                device = mountedDevice(folder);
            return device.isEmpty()                               ? QString()
                : QFileInfo(device).canonicalFilePath().isEmpty() ? device
                                                                  : QFileInfo(device).canonicalFilePath();
        }
        // Device links such as /dev/cdrom name the real node.
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? drive : canonical;
    }
    if (drive.contains(QLatin1Char('/')))
        return QString();
    return QStringLiteral("/dev/") + drive;
}

bool EjectDrive(const QString& drive)
{
    const QString device = DriveDevicePath(drive);
    const QString object = blockObject(device);
    if (object.isEmpty()) {
        qCWarning(lcDrives).noquote() << "EjectDrive / no such drive: " + drive;
        return false;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface block(UDisks, object, QStringLiteral("org.freedesktop.UDisks2.Block"), bus);
    const QDBusObjectPath drivePath = block.property("Drive").value<QDBusObjectPath>();
    if (!block.isValid() || drivePath.path().isEmpty() || drivePath.path() == QLatin1String("/")) {
        qCWarning(lcDrives).noquote() << "EjectDrive / not a drive: " + object;
        return false;
    }
    // A mounted file system is unmounted first; when that fails the eject call tells.
    QDBusInterface fileSystem(UDisks, object, QStringLiteral("org.freedesktop.UDisks2.Filesystem"), bus);
    if (fileSystem.isValid()) {
        const QDBusMessage reply = fileSystem.call(QStringLiteral("Unmount"), QVariantMap());
        if (reply.type() == QDBusMessage::ErrorMessage)
            qCDebug(lcDrives).noquote() << "EjectDrive / unmount: " + reply.errorMessage();
    }
    QDBusInterface driveObject(
        UDisks, drivePath.path(), QStringLiteral("org.freedesktop.UDisks2.Drive"), bus);
    const QDBusMessage reply = driveObject.call(QStringLiteral("Eject"), QVariantMap());
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcDrives).noquote() << "EjectDrive / " + reply.errorMessage();
        return false;
    }
    return true;
}

bool LoadDrive(const QString& drive)
{
    const QString device = DriveDevicePath(drive);
    if (device.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::ioctl(fd, CDROMCLOSETRAY, 0) == 0;
    ::close(fd);
    return ok;
}
