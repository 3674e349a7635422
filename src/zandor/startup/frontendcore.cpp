#include "frontendcore.h"
#include "privatecore.h"

#include "shared/basenode.h"
#include "shared/devicecollection.h"
#include "shared/event.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandordevice.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QWidget>

#include "commonui/inodepickerdialog.h"
#include "commonui/nodepickerdialog.h"
#include "zandorlogging.h"

namespace
{
const quint64 requestTimeout = 1000;
const QString frontEndVersion = QStringLiteral("6.0.0.94");
} // namespace

FrontEndCore::FrontEndCore(Nortavex::ClientSettings& clientSettings, Nortavex::Settings& settings,
    const QString& frontEndId, const QString& hostName, const QString& userName, bool inProcess)
    : QObject(nullptr)
    , m_frontEndId(frontEndId)
    , m_clientSettings(clientSettings)
    , m_settings(settings)
    , m_tree(nullptr)
    , m_pluginManager(this, this, QDir(settings.applicationDir()), hostName, userName, false)
    , m_eventModel(&m_pluginManager, true, nullptr)
    , m_detection(inProcess ? nullptr : new Nortavex::ZandorDetection(QStringLiteral("ZANDOR6"), nullptr))
    , m_connection(settings.applicationDir(), frontEndId, QString(), settings.certificatePath(),
          frontEndVersion, nullptr)
    , m_dispatcher()
    , m_zdlChannel()
    , m_luaChannel(nullptr)
    , m_dmCommands(nullptr)
    , m_dmNotifications(nullptr)
    , m_dmMirror(m_dmNotifications, m_dmCommands, nullptr)
    , m_kvCommands(new Nortavex::KVCommands(this))
    , m_coreChannel(nullptr)
    , m_pluginChannel(nullptr)
    , m_proxyHandler(settings, nullptr)
{
    m_privateCore = new PrivateCore(this);

    for (const char* topic : { "core.", "lua.", "zdl.", "plugin.", "dm.", "kv." })
        m_connection.addTopic(QString::fromLatin1(topic));

    if (m_detection) {
        qCDebug(lcFrontEnd) << "FrontEndCore::FrontEndCore / running detection.";
        connect(m_detection, &Nortavex::ZandorDetection::found, &m_connection,
            &Nortavex::ZandorConnection::found);
    }

    using Nortavex::CoreCommunications;
    using Nortavex::PluginCommunications;
    connect(&m_connection, &Nortavex::ZandorConnection::incoming, &m_dispatcher,
        &Nortavex::MessageDispatch::incoming);
    connect(&m_dispatcher, &Nortavex::MessageDispatch::pluginMessage, &m_pluginChannel,
        &PluginCommunications::incoming);
    connect(&m_pluginChannel, &PluginCommunications::outgoing, &m_connection,
        &Nortavex::ZandorConnection::outgoing);
    connect(
        &m_pluginChannel, &PluginCommunications::deviceEnabled, &m_pluginManager, &PluginManager::loadDevice);
    connect(&m_pluginChannel, &PluginCommunications::deviceDisabled, &m_pluginManager,
        &PluginManager::unloadDevice);
    connect(&m_pluginChannel, &PluginCommunications::inbound, &m_pluginManager, &PluginManager::inbound);
    connect(&m_pluginManager, &PluginManager::outbound, &m_pluginChannel, &PluginCommunications::outbound);
    connect(&m_dispatcher, &Nortavex::MessageDispatch::coreMessage, &m_coreChannel,
        &CoreCommunications::incoming);
    connect(
        &m_coreChannel, &CoreCommunications::outgoing, &m_connection, &Nortavex::ZandorConnection::outgoing);
    qRegisterMetaType<QList<Nortavex::EventPtr>>("QList<Nortavex::EventPtr>");
    connect(&m_coreChannel, &CoreCommunications::registeredEvents, this, &FrontEndCore::onRegisteredEvents);
    connect(&m_coreChannel, &CoreCommunications::addRegisterEvents, this, &FrontEndCore::onAddRegisterEvents);
    connect(&m_coreChannel, &CoreCommunications::removeRegisteredEvents, this,
        &FrontEndCore::onRemoveRegisteredEvents);
    connect(&m_dispatcher, &Nortavex::MessageDispatch::zdlMessage, &m_zdlChannel,
        &Nortavex::ZDLCommunications::incoming);
    connect(&m_zdlChannel, &Nortavex::ZDLCommunications::outgoing, &m_connection,
        &Nortavex::ZandorConnection::outgoing);
    connect(&m_dispatcher, &Nortavex::MessageDispatch::luaMessage, &m_luaChannel,
        &Nortavex::LuaCommunications::incoming);
    connect(&m_luaChannel, &Nortavex::LuaCommunications::outgoing, &m_connection,
        &Nortavex::ZandorConnection::outgoing);
    connect(
        &m_dispatcher, &Nortavex::MessageDispatch::kvMessage, m_kvCommands, &Nortavex::KVCommands::incoming);
    connect(
        m_kvCommands, &Nortavex::KVCommands::outgoing, &m_connection, &Nortavex::ZandorConnection::outgoing);
    connect(&m_coreChannel, &CoreCommunications::eventSent, &m_eventModel, &EventModel::eventSlot);
    connect(&m_dispatcher, &Nortavex::MessageDispatch::dmMessage, &m_dmNotifications,
        &Nortavex::DeviceManagerCommunications::incoming);
    connect(&m_dmNotifications, &Nortavex::DeviceManagerCommunications::outgoing, &m_connection,
        &Nortavex::ZandorConnection::outgoing);
    connect(&m_dispatcher, &Nortavex::MessageDispatch::dmMessage, &m_dmCommands,
        &Nortavex::DeviceManagerCommands::incoming);
    connect(&m_dmCommands, &Nortavex::DeviceManagerCommands::outgoing, &m_connection,
        &Nortavex::ZandorConnection::outgoing);

    // Each initialised plug-in half gets its collection filled from the back end's device manager;
    // a device started before the connection was up gets it once the connection is.
    connect(&m_pluginManager, &PluginManager::deviceInitialized, this, &FrontEndCore::attachCollection);
    connect(&m_pluginManager, &PluginManager::deviceUninitialized, &m_dmMirror,
        &Nortavex::DeviceManagerMirror::detach);
    connect(&m_connection, &Nortavex::ZandorConnection::connectedToServer, this,
        &FrontEndCore::attachCollections);

    // The palette is full at the back end's limit, which comes with its settings.
    m_eventModel.setMaxEvents(m_settings.engineMaxRegisteredEvents());
    connect(&m_settings, &Nortavex::ISettings::changed, this,
        [this] { m_eventModel.setMaxEvents(m_settings.engineMaxRegisteredEvents()); });
}

void FrontEndCore::attachCollection(quint64 deviceId)
{
    const QSharedPointer<IZandorDevice> device = m_pluginManager.device(deviceId, true);
    IZandorComponentManager* manager = device ? device->componentManager() : nullptr;
    if (Nortavex::DeviceCollection* collection = manager ? manager->deviceCollection() : nullptr)
        m_dmMirror.attach(deviceId, collection);
}

void FrontEndCore::attachCollections()
{
    const QList<QSharedPointer<IZandorDevice>> devices = m_pluginManager.devices();
    for (const QSharedPointer<IZandorDevice>& device : devices)
        attachCollection(device->id());
}

FrontEndCore::~FrontEndCore()
{
    if (m_detection) {
        // Deleted now: the front end's last event loop has already ended when the main window
        // (and with it this object) goes, so a deferred deletion would never run.
        delete m_detection;
        m_detection = nullptr;
    }
    if (m_privateCore) {
        m_privateCore->deref();
        m_privateCore = nullptr;
    }
}

void* FrontEndCore::queryInterface(const QString& iid, QObject* parent)
{
    if (iid == INodePickerDialog::interfaceId) {
        auto* widget = qobject_cast<QWidget*>(parent);
        if (!widget) {
            qCDebug(lcFrontEnd)
                << "MainWindow::queryInterface / must supply a QWidget as parent for INodePickerDialog.";
            return nullptr;
        }
        auto* channel = new Nortavex::ZDLCommunications(widget);
        connect(&m_dispatcher, &Nortavex::MessageDispatch::zdlMessage, channel,
            &Nortavex::ZDLCommunications::incoming);
        connect(channel, &Nortavex::ZDLCommunications::outgoing, &m_connection,
            &Nortavex::ZandorConnection::outgoing);
        return static_cast<INodePickerDialog*>(new NodePickerDialog(channel, widget));
    }
    if (iid == IZandor6Private::interfaceId && m_privateCore) {
        m_privateCore->ref();
        return static_cast<IZandor6Private*>(m_privateCore);
    }
    return nullptr;
}

QSharedPointer<Nortavex::Script::ILua> FrontEndCore::getLua(const QString& owner)
{
    Q_UNUSED(owner)
    qCDebug(lcFrontEnd) << "FrontEndCore::getLua / not available.";
    return {};
}

void FrontEndCore::triggerEvent(const QString& eventString, int deviceId, QStringList payloads, int modifier)
{
    if (!m_coreChannel.triggerEventRequest(eventString, qint64(deviceId), modifier, payloads, requestTimeout))
        qCDebug(lcFrontEnd) << "MainWindow::triggerEvent / could not trigger";
}

void FrontEndCore::log(IZandor6::LogLevel level, const QString& source, const QString& message,
    const QString& fileId, quint64 nodeId)
{
    if (!m_coreChannel.logRequest(int(level), source, message, fileId, nodeId, requestTimeout))
        qCDebug(lcFrontEnd) << "MainWindow::log / could not send";
}

void FrontEndCore::log(IZandor6::LogLevel level, const QString& source, const QString& message,
    QSharedPointer<Nortavex::BaseNode> node)
{
    const QString fileId = node ? Nortavex::ZDLTree::getFileId(node) : QString();
    const quint64 nodeId = node ? node->id() : 0;
    if (!m_coreChannel.logRequest(int(level), source, message, fileId, nodeId, requestTimeout))
        qCDebug(lcFrontEnd) << "MainWindow::log / could not send";
}

void FrontEndCore::console(const QString& text)
{
    if (!m_luaChannel.consoleRequest(text, requestTimeout))
        qCDebug(lcFrontEnd) << "MainWindow::console / could not send";
}

QString FrontEndCore::parseString(const QString& text)
{
    return text;
}

QString FrontEndCore::deviceSettingsPath(quint64 deviceId) const
{
    return m_clientSettings.dataDir().path() + QStringLiteral("/client_plugin_") + QString::number(deviceId)
        + QStringLiteral(".cfg");
}

QByteArray FrontEndCore::loadSettings(quint64 deviceId)
{
    QFile file(deviceSettingsPath(deviceId));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray bytes = file.readAll();
    file.close();
    return bytes;
}

void FrontEndCore::saveSettings(quint64 deviceId, const QByteArray& data)
{
    const QString path = deviceSettingsPath(deviceId);
    // Without the data directory (a front end that never ran a back end of its own) the
    // device's settings would be lost.
    m_clientSettings.dataDir().mkpath(QStringLiteral("."));
    QFile file(path);
    // A plug-in's settings may hold its secrets: readable by this user only.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCDebug(lcFrontEnd).noquote()
            << QStringLiteral("FrontEndCore::saveSettings / could not save settings for device ")
                + QString::number(deviceId) + QLatin1Char(' ') + path;
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(data);
    file.close();
}

int FrontEndCore::triggerNode(const QString& fileId, quint64 nodeId, bool* found)
{
    if (found)
        *found = !m_tree.find(fileId, nodeId).isNull();
    m_coreChannel.triggerNodeRequest(fileId, nodeId, requestTimeout);
    return 2;
}

int FrontEndCore::triggerNode(
    const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event, bool* found)
{
    if (found)
        *found = !m_tree.find(fileId, nodeId).isNull();
    m_coreChannel.triggerNodeRequest(fileId, nodeId, event, requestTimeout);
    return 2;
}

QString FrontEndCore::nodePath(const QString& fileId, quint64 nodeId)
{
    Nortavex::BaseNodePtr node = m_tree.find(fileId, nodeId);
    if (!node)
        return QStringLiteral("not found");
    QString path;
    bool first = true;
    while (node && node->nodeType() != 0) {
        path = first ? node->name() : node->name() + QLatin1Char('/') + path;
        first = false;
        node = node->parent();
    }
    return path;
}

Nortavex::Settings* FrontEndCore::settings()
{
    return &m_settings;
}

bool FrontEndCore::isBackEnd()
{
    return false;
}

int FrontEndCore::registerForLuaEvents(std::function<void(lua_State*, bool)> binder, int priority)
{
    Q_UNUSED(binder)
    Q_UNUSED(priority)
    qCDebug(lcFrontEnd) << "FrontEndCore::registerForLuaEvents / not available.";
    return -1;
}

void FrontEndCore::unregisterForLuaEvents(int handle)
{
    Q_UNUSED(handle)
    qCDebug(lcFrontEnd)
        << "FrontEndCore::unregisterForLuaEvents / Lua binders are not available in a front end.";
}

int FrontEndCore::frontEndTrigger(const QString& fileId, quint64 nodeId,
    QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload)
{
    m_coreChannel.frontEndTriggerRequest(fileId, nodeId, event, session, payload);
    return 2;
}

QStringList FrontEndCore::stringList()
{
    return m_stringList;
}

Nortavex::IKVCommands* FrontEndCore::kvCommands()
{
    return m_kvCommands;
}

void FrontEndCore::registerEvents(const QList<Nortavex::Event>& events)
{
    Q_UNUSED(events)
    qCDebug(lcFrontEnd) << "FrontEndCore::registerEvents / not implemented.";
}

void FrontEndCore::unregisterEvents(const QList<Nortavex::Event>& events)
{
    Q_UNUSED(events)
    qCDebug(lcFrontEnd) << "FrontEndCore::unregisterEvents / not implemented.";
}

namespace
{
QList<EventModel::Kind> kindsOf(const QList<Nortavex::EventPtr>& events)
{
    QList<EventModel::Kind> kinds;
    kinds.reserve(events.size());
    for (const Nortavex::EventPtr& event : events) {
        if (event)
            kinds.append(
                EventModel::Kind { quint64(event->device()), event->eventString(), event->modifier() });
    }
    return kinds;
}
} // namespace

void FrontEndCore::onRegisteredEvents(QList<Nortavex::EventPtr> events)
{
    // A login's whole list, taken in one change of the model.
    m_eventModel.setAll(kindsOf(events));
}

void FrontEndCore::onAddRegisterEvents(QList<Nortavex::EventPtr> events)
{
    m_eventModel.addAll(kindsOf(events));
}

void FrontEndCore::onRemoveRegisteredEvents(QList<Nortavex::EventPtr> events)
{
    m_eventModel.removeAll(kindsOf(events));
}
