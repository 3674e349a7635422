#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "shared/corecommunications.h"
#include "shared/devicemanagercommands.h"
#include "shared/devicemanagercommunications.h"
#include "shared/devicemanagermirror.h"
#include "shared/kvcommands.h"
#include "shared/luacommunications.h"
#include "shared/messagedispatch.h"
#include "shared/plugincommunications.h"
#include "shared/pluginmanager.h"
#include "shared/proxyhandler.h"
#include "shared/settings.h"
#include "shared/zandorconnection.h"
#include "shared/zandordetection.h"
#include "shared/zdlcommunications.h"
#include "shared/zdltree.h"
#include "zandor/izandor6.h"

#include "shared/eventmodel.h"

#include "clientsettings.h"

class PrivateCore;

// The front end's host object: what every plug-in's user-interface half gets as IZandor6, and
// the owner of the connection to the back end, the dispatcher, one channel per topic, the
// plug-in manager, the registered-events model and the front end's copy of the node tree.
class FrontEndCore : public QObject, public IZandor6
{
    Q_OBJECT
    Q_INTERFACES(IZandor6)
public:
    FrontEndCore(Nortavex::ClientSettings& clientSettings, Nortavex::Settings& settings,
        const QString& frontEndId, const QString& hostName, const QString& userName, bool inProcess);
    ~FrontEndCore() override;

    // IZandor6
    void* queryInterface(const QString& iid, QObject* parent) override;
    void ref() override { }
    void deref() override { }
    QSharedPointer<Nortavex::Script::ILua> getLua(const QString& owner) override;
    void triggerEvent(const QString& eventString, int deviceId, QStringList payloads, int modifier) override;
    void log(IZandor6::LogLevel level, const QString& source, const QString& message, const QString& fileId,
        quint64 nodeId) override;
    void log(IZandor6::LogLevel level, const QString& source, const QString& message,
        QSharedPointer<Nortavex::BaseNode> node) override;
    void console(const QString& text) override;
    QString parseString(const QString& text) override;
    QByteArray loadSettings(quint64 deviceId) override;
    void saveSettings(quint64 deviceId, const QByteArray& data) override;
    int triggerNode(const QString& fileId, quint64 nodeId, bool* found) override;
    int triggerNode(
        const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event, bool* found) override;
    QString nodePath(const QString& fileId, quint64 nodeId) override;
    Nortavex::Settings* settings() override;
    bool isBackEnd() override;
    int registerForLuaEvents(std::function<void(lua_State*, bool)> binder, int priority) override;
    void unregisterForLuaEvents(int handle) override;
    int frontEndTrigger(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event,
        const QString& session, const QByteArray& payload) override;
    QStringList stringList() override;
    Nortavex::IKVCommands* kvCommands() override;
    void registerEvents(const QList<Nortavex::Event>& events) override;
    void unregisterEvents(const QList<Nortavex::Event>& events) override;

    // The per-device settings file of a device.
    QString deviceSettingsPath(quint64 deviceId) const;

    // For the main window and its windows.
    QString frontEndId() const { return m_frontEndId; }
    QStringList& hostStringList() { return m_stringList; }
    Nortavex::ZDLTree& tree() { return m_tree; }
    EventModel& eventModel() { return m_eventModel; }
    PluginManager& pluginManager() { return m_pluginManager; }
    Nortavex::ZandorDetection* detection() const { return m_detection; }
    Nortavex::ZandorConnection& connection() { return m_connection; }
    Nortavex::MessageDispatch& dispatcher() { return m_dispatcher; }
    Nortavex::ZDLCommunications& zdlChannel() { return m_zdlChannel; }
    Nortavex::LuaCommunications& luaChannel() { return m_luaChannel; }
    Nortavex::DeviceManagerCommands& deviceManagerCommands() { return m_dmCommands; }
    Nortavex::DeviceManagerCommunications& deviceManagerNotifications() { return m_dmNotifications; }
    Nortavex::DeviceManagerMirror& deviceManagerMirror() { return m_dmMirror; }
    Nortavex::KVCommands* kvClient() const { return m_kvCommands; }
    Nortavex::CoreCommunications& coreChannel() { return m_coreChannel; }
    Nortavex::PluginCommunications& pluginChannel() { return m_pluginChannel; }
    Nortavex::ProxyHandler& proxyHandler() { return m_proxyHandler; }
    PrivateCore* privateCore() const { return m_privateCore; }

public slots:
    void onRegisteredEvents(QList<Nortavex::EventPtr> events);
    void onAddRegisterEvents(QList<Nortavex::EventPtr> events);
    void onRemoveRegisteredEvents(QList<Nortavex::EventPtr> events);

private:
    // The plug-ins' editors look objects up in their own collections, which only the mirror fills.
    void attachCollection(quint64 deviceId);
    void attachCollections();

    QString m_frontEndId;
    Nortavex::ClientSettings& m_clientSettings;
    Nortavex::Settings& m_settings;
    PrivateCore* m_privateCore = nullptr;
    QStringList m_stringList;
    Nortavex::ZDLTree m_tree;
    // Before the event model, which keeps a guarded pointer to it and needs it constructed.
    PluginManager m_pluginManager;
    EventModel m_eventModel;
    Nortavex::ZandorDetection* m_detection = nullptr;
    Nortavex::ZandorConnection m_connection;
    Nortavex::MessageDispatch m_dispatcher;
    Nortavex::ZDLCommunications m_zdlChannel;
    Nortavex::LuaCommunications m_luaChannel;
    Nortavex::DeviceManagerCommands m_dmCommands;
    Nortavex::DeviceManagerCommunications m_dmNotifications;
    // After both channels it listens to and asks through.
    Nortavex::DeviceManagerMirror m_dmMirror;
    Nortavex::KVCommands* m_kvCommands = nullptr;
    Nortavex::CoreCommunications m_coreChannel;
    Nortavex::PluginCommunications m_pluginChannel;
    Nortavex::ProxyHandler m_proxyHandler;
};
