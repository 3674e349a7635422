#include "hostbase.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>

#include "privatehost.h"
#include "shared/filenode.h"
#include "zandor/izandor6private.h"
#include "zandor/izandorplugin6.h"

namespace ZandorTest
{

HostBase::HostBase(const QString& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_settings(QCoreApplication::applicationDirPath(), m_dataDir.path(),
          session.section(QLatin1Char('|'), 0, 0), session.section(QLatin1Char('|'), 1), false)
    , m_private(new PrivateHost(this))
{
}

HostBase::~HostBase()
{
    deinitAll();
    m_devices.clear();
    // Our reference is the last one when no plug-in kept the object: delete it now, as a test
    // may end without another pass of the event loop.
    if (m_private->useCount() == 1)
        delete m_private;
    else
        m_private->deref();
    m_private = nullptr;
}

int HostBase::addDevices(IZandorPlugin6* plugin)
{
    if (!plugin) {
        qDebug("HostBase::addDevices / no plug-in");
        return 0;
    }
    int added = 0;
    const QList<QSharedPointer<IZandorDevice>> devices = plugin->devices(this);
    for (const auto& device : devices) {
        if (addDevice(device))
            ++added;
    }
    return added;
}

bool HostBase::addDevice(QSharedPointer<IZandorDevice> device)
{
    if (!device) {
        qDebug("HostBase::addDevice / null device");
        return false;
    }
    const quint64 id = device->id();
    if (this->device(id, false)) {
        qDebug() << "HostBase::addDevice / a device with this id is already loaded:" << id;
        return false;
    }
    connect(device.data(), &IZandorDevice::outbound, this, &HostBase::outboundMessage);
    m_devices.append(device);
    return true;
}

bool HostBase::initDevice(quint64 id)
{
    QSharedPointer<IZandorDevice> device = this->device(id, false);
    if (!device) {
        qDebug() << "HostBase::initDevice / no such device:" << id;
        return false;
    }
    if (device->initialized())
        return true;
    if (!device->init(this)) {
        qDebug() << "HostBase::initDevice / init failed:" << id;
        return false;
    }
    rebuildActions();
    device->start();
    return true;
}

bool HostBase::deinitDevice(quint64 id)
{
    QSharedPointer<IZandorDevice> device = this->device(id, true);
    if (!device)
        return false;
    device->stop();
    device->deinit();
    rebuildActions();
    return true;
}

bool HostBase::initAll()
{
    bool ok = true;
    for (const auto& device : m_devices) {
        if (!device->initialized())
            ok = initDevice(device->id()) && ok;
    }
    return ok;
}

void HostBase::deinitAll()
{
    for (const auto& device : m_devices) {
        if (device->initialized()) {
            device->stop();
            device->deinit();
        }
    }
    rebuildActions();
}

QSharedPointer<IZandorDevice> HostBase::device(quint64 id, bool initializedOnly) const
{
    for (const auto& device : m_devices) {
        if (device->id() == id)
            return (!initializedOnly || device->initialized()) ? device : QSharedPointer<IZandorDevice>();
    }
    return {};
}

QSharedPointer<IZandorAction> HostBase::action(qint64 type, qint64 subType) const
{
    return m_actions.value(qMakePair(type, subType));
}

void HostBase::reloadActions()
{
    rebuildActions();
}

void HostBase::rebuildActions()
{
    m_actions.clear();
    m_palette.clear();
    for (const auto& device : m_devices) {
        if (!device->initialized())
            continue;
        const QList<QSharedPointer<IZandorAction>> actions = device->actions();
        for (const auto& action : actions) {
            if (!action)
                continue;
            // A plug-in may leave the kind unset: it then reads as invalid, never as garbage.
            int nodeType = 0;
            const QString name = action->name(&nodeType);
            if (nodeType != Nortavex::BaseNode::CommandNodeType
                && nodeType != Nortavex::BaseNode::ConditionalNodeType) {
                qDebug() << "MainWindow::actionsChanged / invalid node type." << name << nodeType;
                continue;
            }
            const auto key = qMakePair(qint64(action->actionType()), qint64(action->actionSubType()));
            if (m_actions.contains(key)) {
                qDebug() << "HostBase::rebuildActions / duplicate action, the first one loaded is kept:"
                         << key.first << key.second << name;
                continue;
            }
            m_actions.insert(key, action);
            m_palette.append({ name, nodeType, action });
        }
    }
    emit actionsChanged();
}

bool HostBase::addFile(QSharedPointer<Nortavex::FileNode> file)
{
    return m_tree.addFile(file);
}

void HostBase::setSessions(const QStringList& sessions)
{
    m_sessions = sessions;
}

QList<LogEntry> HostBase::logs() const
{
    QMutexLocker locker(&m_recordMutex);
    return m_logs;
}

QStringList HostBase::consoleLines() const
{
    QMutexLocker locker(&m_recordMutex);
    return m_console;
}

void HostBase::clearRecords()
{
    QMutexLocker locker(&m_recordMutex);
    m_logs.clear();
    m_console.clear();
}

void* HostBase::queryInterface(const QString& iid, QObject* parent)
{
    Q_UNUSED(parent)
    if (iid == IZandor6Private::interfaceId) {
        m_private->ref();
        return static_cast<IZandor6Private*>(m_private);
    }
    return nullptr;
}

QByteArray HostBase::loadSettings(quint64 deviceId)
{
    QMutexLocker locker(&m_recordMutex);
    return m_blobs.value(deviceId);
}

void HostBase::saveSettings(quint64 deviceId, const QByteArray& data)
{
    QMutexLocker locker(&m_recordMutex);
    m_blobs.insert(deviceId, data);
}

QString HostBase::nodePath(const QString& fileId, quint64 nodeId)
{
    Nortavex::BaseNodePtr node = m_tree.find(fileId, nodeId);
    if (!node)
        return QStringLiteral("not found");
    QString path;
    bool first = true;
    for (; node && node->nodeType() != Nortavex::BaseNode::RootNodeType; node = node->parent()) {
        path = first ? node->name() : node->name() + QLatin1Char('/') + path;
        first = false;
    }
    return path;
}

QStringList HostBase::stringList()
{
    return QStringList { QString(), QStringLiteral("*") } + m_sessions;
}

void HostBase::deliver(quint64 deviceId, quint64 msgId, QByteArray message)
{
    QSharedPointer<IZandorDevice> device = this->device(deviceId, true);
    if (!device) {
        qDebug() << "HostBase::deliver / no initialised device" << deviceId << "for message" << msgId;
        return;
    }
    device->inbound(deviceId, msgId, message);
}

void HostBase::recordLog(
    LogLevel level, const QString& source, const QString& message, const QString& fileId, quint64 nodeId)
{
    {
        QMutexLocker locker(&m_recordMutex);
        m_logs.append({ level, source, message, fileId, nodeId });
    }
    emit logged(level, source, message, fileId, nodeId);
}

void HostBase::recordConsole(const QString& text)
{
    {
        QMutexLocker locker(&m_recordMutex);
        m_console.append(text);
    }
    emit consoleWritten(text);
}

} // namespace ZandorTest
