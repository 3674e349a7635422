#include "shared/pluginmanager.h"

#include "shared/action.h"
#include "shared/conditionalnode.h"
#include "shared/metatypes.h"
#include "shared/settings.h"
#include "shared/target.h"
#include "zandor/izandor6.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandorplugin6.h"

#include "enginelogging.h"
#include <QDebug>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <QThread>
#include <exception>

using namespace Nortavex;

PluginManager::PluginManager(
    QObject* parent, IZandor6* host, QDir appDir, QString hostName, QString userName, bool isBackEnd)
    : QObject(parent)
    , m_host(host)
    , m_pluginDir(appDir.filePath(QStringLiteral("plugins")))
    , m_hostName(std::move(hostName))
    , m_userName(std::move(userName))
    , m_isBackEnd(isBackEnd)
{
    registerMetaTypes();
}

PluginManager::~PluginManager()
{
    unloadPlugins();
}

void PluginManager::setDeviceHooks(
    std::function<void(IZandorDevice*)> initialized, std::function<void(quint64)> deinitializing)
{
    m_initializedHook = std::move(initialized);
    m_deinitializingHook = std::move(deinitializing);
}

Settings* PluginManager::engineSettings() const
{
    return m_host ? qobject_cast<Settings*>(m_host->settings()) : nullptr;
}

// ---- loading ------------------------------------------------------------------------------

void PluginManager::loadPlugins(bool createNow)
{
    Q_UNUSED(createNow)
    QDir dir(m_pluginDir);
    if (!dir.exists()) {
        qCDebug(lcEngine) << "PluginManager::loadPlugins / no plug-in directory" << m_pluginDir;
        return;
    }
    // Sorted by name, so that the load order (and the winner of a duplicate) is stable.
    const QStringList names = dir.entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.absoluteFilePath(name);
        if (QLibrary::isLibrary(path))
            loadLibrary(path);
    }
}

void PluginManager::loadLibrary(const QString& path)
{
    QPluginLoader loader(path);
    const QJsonObject metaData = loader.metaData();
    // Lua C modules share the folder (it is on the script engine's module path): a library that is
    // no Qt plug-in at all is not ours to mention.
    if (metaData.isEmpty())
        return;
    const QString iid = metaData.value(QStringLiteral("IID")).toString();
    if (!iid.startsWith(pluginIidPrefix())) {
        qCDebug(lcEngine) << "PluginManager::loadPlugins / not a plug-in:" << path;
        return;
    }
    // The loader is never told to unload: its destructor leaves the library in place.
    QObject* root = loader.instance();
    auto* plugin = qobject_cast<IZandorPlugin6*>(root);
    if (!plugin) {
        qCDebug(lcEngine) << "PluginManager::loadPlugins / could not load" << path << loader.errorString();
        return;
    }
    if (m_askedPlugins.contains(plugin))
        return;
    m_askedPlugins.insert(plugin);

    const QList<QSharedPointer<IZandorDevice>> made = plugin->devices(m_host);
    for (const QSharedPointer<IZandorDevice>& device : made) {
        if (!device)
            continue;
        const quint64 id = device->id();
        if (m_byId.contains(id)) {
            qCWarning(lcEngine) << "PluginManager::loadPlugins / device id" << id << "of" << path
                                << "is already loaded; the first one is kept";
            continue;
        }
        if (device->thread() != thread())
            qCWarning(lcEngine) << "PluginManager::loadPlugins / device" << id << "lives on another thread";
        m_devices.append(device);
        m_byId.insert(id, device);
        connect(device.data(), &IZandorDevice::outbound, this, &PluginManager::outbound);
    }
}

void PluginManager::loadLastDevices()
{
    Settings* settings = engineSettings();
    if (!settings) {
        qCDebug(lcEngine) << "PluginManager::loadLastDevices / the host has no engine settings";
        return;
    }
    if (m_isBackEnd && !settings->hasEnabledDevices()) {
        enableEveryDevice(*settings);
        return;
    }
    const QList<quint64> enabled = settings->enabledDevices();
    // In load order, not in the order the set was stored.
    for (const QSharedPointer<IZandorDevice>& device : qAsConst(m_devices)) {
        const quint64 id = device->id();
        if (enabled.contains(id) && !m_initialized.contains(id) && !startDevice(device))
            reportStartFailure(device, "loadLastDevices");
    }
}

void PluginManager::reportStartFailure(const QSharedPointer<IZandorDevice>& device, const char* method)
{
    if (!m_host)
        return;
    m_host->log(IZandor6::Error, device->name(),
        QStringLiteral("PluginManager::%1 / ").arg(QLatin1String(method))
            + tr("The plug-in device %1 (%2) could not be started: its initialisation failed. It stays "
                 "switched off.")
                  .arg(device->id())
                  .arg(device->name()),
        QString(), 0);
}

void PluginManager::enableEveryDevice(Settings& settings)
{
    // A new installation would otherwise start with empty palettes and nothing to automate.
    QList<quint64> started;
    for (const QSharedPointer<IZandorDevice>& device : qAsConst(m_devices)) {
        const quint64 id = device->id();
        if (m_initialized.contains(id) || startDevice(device)) {
            started.append(id);
            continue;
        }
        if (m_host)
            m_host->log(IZandor6::Warning, QStringLiteral("PluginManager::loadLastDevices"),
                tr("The plug-in device %1 (%2) could not be initialised; it stays disabled.")
                    .arg(id)
                    .arg(device->name()),
                QString(), 0);
    }
    // Stored at once: from now on the user's choice, even an empty set, is what starts.
    settings.setEnabledDevices(started);
    qCDebug(lcEngine) << "PluginManager::loadLastDevices / first start, enabled" << started;
}

void PluginManager::unloadPlugins()
{
    const bool hadActions = !m_actionList.isEmpty();
    for (int i = m_devices.size() - 1; i >= 0; --i) {
        if (m_initialized.contains(m_devices.at(i)->id()))
            stopDevice(m_devices.at(i));
    }
    for (const QSharedPointer<IZandorDevice>& device : qAsConst(m_devices))
        disconnect(device.data(), nullptr, this, nullptr);
    m_devices.clear();
    m_byId.clear();
    m_initialized.clear();
    m_askedPlugins.clear();
    m_actions.clear();
    m_actionList.clear();
    if (hadActions)
        emit actionsChanged(m_actionList);
}

// ---- device life cycle --------------------------------------------------------------------

bool PluginManager::startDevice(const QSharedPointer<IZandorDevice>& device)
{
    const quint64 id = device->id();
    if (!device->init(m_host)) {
        qCWarning(lcEngine) << "PluginManager::startDevice / device" << id << device->name()
                            << "could not be initialised";
        return false;
    }
    m_initialized.insert(id);
    rebuildActions();
    if (m_initializedHook)
        m_initializedHook(device.data());
    device->start();
    emit deviceInitialized(id);
    return true;
}

void PluginManager::stopDevice(const QSharedPointer<IZandorDevice>& device)
{
    const quint64 id = device->id();
    if (m_deinitializingHook)
        m_deinitializingHook(id);
    device->stop();
    // No action of the device may run once it is deinitialised.
    m_initialized.remove(id);
    rebuildActions();
    device->deinit();
    emit deviceUninitialized(id);
}

bool PluginManager::enableDevice(quint64 id, bool enable)
{
    const QSharedPointer<IZandorDevice> dev = m_byId.value(id);
    bool ok = false;
    if (!dev) {
        qCDebug(lcEngine) << "PluginManager::enableDevice / no device" << id;
    } else if (enable) {
        ok = m_initialized.contains(id) || startDevice(dev);
        if (!ok)
            reportStartFailure(dev, "enableDevice");
    } else {
        if (m_initialized.contains(id))
            stopDevice(dev);
        ok = true;
    }
    if (ok)
        storeEnabled(id, enable);
    emit deviceEnableChanged(id, enable, ok);
    return ok;
}

void PluginManager::storeEnabled(quint64 id, bool enabled)
{
    // The back end owns the enabled set; a front end follows it.
    if (!m_isBackEnd)
        return;
    Settings* settings = engineSettings();
    if (!settings)
        return;
    QList<quint64> set = settings->enabledDevices();
    if (enabled == set.contains(id))
        return;
    if (enabled)
        set.append(id);
    else
        set.removeAll(id);
    settings->setEnabledDevices(set);
}

void PluginManager::loadDevice(quint64 deviceId, bool ok)
{
    if (!ok)
        return;
    const QSharedPointer<IZandorDevice> dev = m_byId.value(deviceId);
    if (dev && !m_initialized.contains(deviceId) && !startDevice(dev))
        reportStartFailure(dev, "loadDevice");
}

void PluginManager::unloadDevice(quint64 deviceId, bool ok)
{
    if (!ok)
        return;
    const QSharedPointer<IZandorDevice> dev = m_byId.value(deviceId);
    if (dev && m_initialized.contains(deviceId))
        stopDevice(dev);
}

namespace
{
// A plug-in's message comes from a peer: whatever its decoder throws (a std::bad_alloc for a
// count it trusted) ends that message, never the host's event loop and with it the process.
void deliver(IZandorDevice* device, quint64 deviceId, quint64 msgId, const QByteArray& message)
{
    try {
        device->inbound(deviceId, msgId, message);
    } catch (const std::exception& error) {
        qCWarning(lcEngine) << "PluginManager::inbound / message" << msgId << "of device" << deviceId
                            << "failed and was dropped:" << error.what();
    } catch (...) {
        qCWarning(lcEngine) << "PluginManager::inbound / message" << msgId << "of device" << deviceId
                            << "failed and was dropped";
    }
}
} // namespace

void PluginManager::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    const QSharedPointer<IZandorDevice> dev = device(deviceId, true);
    if (!dev) {
        qCDebug(lcEngine) << "PluginManager::inbound / no initialised device" << deviceId;
        return;
    }
    if (dev->thread() == QThread::currentThread()) {
        deliver(dev.data(), deviceId, msgId, message);
        return;
    }
    QPointer<IZandorDevice> target(dev.data());
    QMetaObject::invokeMethod(
        dev.data(),
        [target, deviceId, msgId, message]() {
            if (target)
                deliver(target.data(), deviceId, msgId, message);
        },
        Qt::QueuedConnection);
}

// ---- look-ups -----------------------------------------------------------------------------

QList<QSharedPointer<IZandorDevice>> PluginManager::devices() const
{
    return m_devices;
}

QSharedPointer<IZandorDevice> PluginManager::device(quint64 id, bool initializedOnly) const
{
    if (initializedOnly && !m_initialized.contains(id))
        return QSharedPointer<IZandorDevice>();
    return m_byId.value(id);
}

QList<QSharedPointer<IZandorDevice>> PluginManager::ccfLearnerDevices() const
{
    QList<QSharedPointer<IZandorDevice>> result;
    for (const QSharedPointer<IZandorDevice>& dev : m_devices) {
        if (dev->hasCCFLearner() && m_initialized.contains(dev->id()))
            result.append(dev);
    }
    return result;
}

QSharedPointer<IZandorAction> PluginManager::action(qint64 type, qint64 subType) const
{
    return m_actions.value(ActionKey(type, subType));
}

QList<PluginDevicePtr> PluginManager::pluginDevices() const
{
    QList<PluginDevicePtr> result;
    for (const QSharedPointer<IZandorDevice>& dev : m_devices) {
        auto entry = PluginDevicePtr::create();
        // Device ids are signed 32-bit on the wire.
        entry->setId(int(dev->id()));
        entry->setName(dev->name());
        entry->setDescription(dev->description());
        entry->setEnabled(m_initialized.contains(dev->id()));
        entry->setHasComponent(dev->componentManager() != nullptr);
        result.append(entry);
    }
    return result;
}

void PluginManager::rebuildActions()
{
    m_actions.clear();
    m_actionList.clear();
    for (const QSharedPointer<IZandorDevice>& dev : qAsConst(m_devices)) {
        if (!m_initialized.contains(dev->id()))
            continue;
        const QList<QSharedPointer<IZandorAction>> list = dev->actions();
        for (const QSharedPointer<IZandorAction>& action : list) {
            if (!action)
                continue;
            const ActionKey key(action->actionType(), action->actionSubType());
            if (m_actions.contains(key)) {
                qCWarning(lcEngine) << "PluginManager::rebuildActions / action" << key.first << key.second
                                    << "of device" << dev->id()
                                    << "is already provided; the first one is kept";
                continue;
            }
            m_actions.insert(key, action);
            m_actionList.append(action);
        }
    }
    emit actionsChanged(m_actionList);
}

void PluginManager::reloadActions(quint64 deviceId)
{
    if (!m_initialized.contains(deviceId)) {
        qCDebug(lcEngine) << "PluginManager::reloadActions / device" << deviceId << "is not initialised";
        return;
    }
    rebuildActions();
    emit actionsReloaded(deviceId);
}

// ---- actions on behalf of nodes -----------------------------------------------------------

void PluginManager::initAction(quint64 actionType, quint64 actionSubType, Action* action, Target* target)
{
    const QSharedPointer<IZandorAction> owner = this->action(qint64(actionType), qint64(actionSubType));
    if (!owner) {
        qCDebug(lcEngine) << "PluginManager::initAction / no action" << actionType << actionSubType;
        return;
    }
    owner->initAction(action, target);
}

QWidget* PluginManager::createUI(QWidget* parent, BaseNodePtr node)
{
    if (!node)
        return nullptr;
    QSharedPointer<IZandorAction> owner;
    if (node->nodeType() == BaseNode::CommandNodeType) {
        auto* command = static_cast<CommandNode*>(node.data());
        owner = action(command->actionType(), command->actionSubType());
    } else if (node->nodeType() == BaseNode::ConditionalNodeType) {
        auto* conditional = static_cast<ConditionalNode*>(node.data());
        owner = action(conditional->actionType(), conditional->actionSubType());
    }
    return owner ? owner->createUI(parent, node) : nullptr;
}

void PluginManager::frontEndTriggerCommand(
    CommandNodePtr node, EventPtr event, const QString& session, const QByteArray& payload)
{
    if (!node)
        return;
    const QSharedPointer<IZandorAction> owner = action(node->actionType(), node->actionSubType());
    if (!owner) {
        qCDebug(lcEngine) << "PluginManager::frontEndTriggerCommand / no action" << node->actionType()
                          << node->actionSubType();
        return;
    }
    owner->frontEndTriggerCommand(node, event, session, payload);
}

bool PluginManager::hasConfig(quint64 deviceId)
{
    const QSharedPointer<IZandorDevice> dev = m_byId.value(deviceId);
    return dev && dev->hasConfig();
}

QWidget* PluginManager::config(QWidget* parent, quint64 deviceId)
{
    const QSharedPointer<IZandorDevice> dev = m_byId.value(deviceId);
    return dev ? dev->config(parent) : nullptr;
}
