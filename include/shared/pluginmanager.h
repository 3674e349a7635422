#pragma once

#include "shared/basenode.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "shared/plugindevice.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <functional>

class IZandor6;
class IZandorPlugin6;
class QWidget;

namespace Nortavex
{
class Action;
class Settings;
class Target;
} // namespace Nortavex

// The plug-in devices of one host: the back end's engine or a front end. Loads every plug-in
// library of the plug-in directory, asks each plug-in once for its devices, initialises and starts
// the enabled ones, and finds the action that handles a node by its (type, sub-type) pair.
//
// Libraries are never unloaded: the devices of the other host of the same process may still run
// code of them.
class PluginManager : public QObject
{
    Q_OBJECT
public:
    // Metadata interface ids of plug-in libraries begin with this.
    static QString pluginIidPrefix() { return QStringLiteral("com.Nortavex.Plugins."); }

    PluginManager(
        QObject* parent, IZandor6* host, QDir appDir, QString hostName, QString userName, bool isBackEnd);
    ~PluginManager() override;

    bool isBackEnd() const { return m_isBackEnd; }
    IZandor6* host() const { return m_host; }
    // "<application directory>/plugins" unless set otherwise (tests).
    QString pluginDirectory() const { return m_pluginDir; }
    void setPluginDirectory(const QString& directory) { m_pluginDir = directory; }

    // Called after a device's init() succeeded and before its start(); and before its stop().
    // The device-manager side of the host fills and empties the device's collection here.
    void setDeviceHooks(
        std::function<void(IZandorDevice*)> initialized, std::function<void(quint64)> deinitializing);

    // Loads every plug-in library not yet loaded and makes its devices. The flag is kept for the
    // callers' sake: devices are always made at once.
    void loadPlugins(bool createNow);
    // Initialises and starts the devices that were enabled last time. In the back end, when the
    // settings hold no enabled set at all (a first start), every loaded device is started in load
    // order and the set of those that started is stored at once.
    void loadLastDevices();
    // Stops and deinitialises every device and forgets them all.
    void unloadPlugins();

    // In load order.
    QList<QSharedPointer<IZandorDevice>> devices() const;
    // Null when no such device is loaded, or (initializedOnly) it is not initialised.
    QSharedPointer<IZandorDevice> device(quint64 id, bool initializedOnly) const;
    // Devices able to learn codes, initialised ones only, in load order.
    QList<QSharedPointer<IZandorDevice>> ccfLearnerDevices() const;
    // The action of the pair among the initialised devices; null when none.
    QSharedPointer<IZandorAction> action(qint64 type, qint64 subType) const;
    // Every action of the initialised devices, in device load order.
    ZandorActionList actions() const { return m_actionList; }
    // What a front end's device list shows of every loaded device.
    QList<PluginDevicePtr> pluginDevices() const;

    // Initialises and starts (or stops and deinitialises) a device. In the back end the enabled
    // set is stored in the settings. Emits deviceEnableChanged.
    bool enableDevice(quint64 id, bool enable);
    // Asks the device for its actions again and rebuilds the lookup.
    void reloadActions(quint64 deviceId);

    void initAction(
        quint64 actionType, quint64 actionSubType, Nortavex::Action* action, Nortavex::Target* target);
    QWidget* createUI(QWidget* parent, Nortavex::BaseNodePtr node);
    void frontEndTriggerCommand(Nortavex::CommandNodePtr node, Nortavex::EventPtr event,
        const QString& session, const QByteArray& payload);
    bool hasConfig(quint64 deviceId);
    QWidget* config(QWidget* parent, quint64 deviceId);

signals:
    // The whole list of actions after any change (palettes are rebuilt from it).
    void actionsChanged(ZandorActionList actions);
    void deviceInitialized(quint64 deviceId);
    void deviceUninitialized(quint64 deviceId);
    // A message of one of this host's devices for the device's other half.
    void outbound(quint64 deviceId, quint64 msgId, QByteArray message);
    // enableDevice ran: which device, which way, and whether it worked.
    void deviceEnableChanged(quint64 deviceId, bool enable, bool ok);
    // reloadActions ran for that device (front ends reload their half's actions too).
    void actionsReloaded(quint64 deviceId);

public slots:
    // A message from the other half, for the device with that id.
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message);
    // The back end enabled or disabled a device: do the same with this host's half.
    void loadDevice(quint64 deviceId, bool ok);
    void unloadDevice(quint64 deviceId, bool ok);

private:
    typedef QPair<qint64, qint64> ActionKey;

    bool startDevice(const QSharedPointer<IZandorDevice>& device);
    // Tells the user in the host's log that a device the stored set or a tick asked for did
    // not start; the set is left as it is.
    void reportStartFailure(const QSharedPointer<IZandorDevice>& device, const char* method);
    void stopDevice(const QSharedPointer<IZandorDevice>& device);
    void enableEveryDevice(Nortavex::Settings& settings);
    void loadLibrary(const QString& path);
    void rebuildActions();
    void storeEnabled(quint64 id, bool enabled);
    Nortavex::Settings* engineSettings() const;

    IZandor6* m_host;
    QString m_pluginDir;
    QString m_hostName;
    QString m_userName;
    bool m_isBackEnd;
    std::function<void(IZandorDevice*)> m_initializedHook;
    std::function<void(quint64)> m_deinitializingHook;

    QSet<IZandorPlugin6*> m_askedPlugins;
    QList<QSharedPointer<IZandorDevice>> m_devices;
    QHash<quint64, QSharedPointer<IZandorDevice>> m_byId;
    QSet<quint64> m_initialized;
    QHash<ActionKey, QSharedPointer<IZandorAction>> m_actions;
    ZandorActionList m_actionList;
};
