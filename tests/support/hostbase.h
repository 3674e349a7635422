#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QTemporaryDir>

#include "shared/settings.h"
#include "shared/zdltree.h"
#include "zandor/izandor6.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

class IZandorPlugin6;

namespace ZandorTest
{

class PrivateHost;

// One line that reached a host's log.
struct LogEntry {
    IZandor6::LogLevel level;
    QString source;
    QString message;
    QString fileId;
    quint64 nodeId;
};

// One action as a palette offers it: its path of category and name, and its node kind (3 or 7).
struct PaletteEntry {
    QString name;
    int nodeType;
    QSharedPointer<IZandorAction> action;
};

// What both test hosts share: the devices of one side with their (type, sub-type) action map,
// a node tree, in-memory settings and per-device blobs, recorders, and the private interface.
// A host owns the devices that devices() gave it; libraries are never unloaded.
class HostBase : public QObject, public IZandor6
{
    Q_OBJECT
    Q_INTERFACES(IZandor6)
public:
    ~HostBase() override;

    QString session() const { return m_session; }

    // Takes devices(this) from the plug-in, once; returns how many devices were added.
    int addDevices(IZandorPlugin6* plugin);
    // Refuses a null device and a second device with the same id.
    bool addDevice(QSharedPointer<IZandorDevice> device);
    // init(this), then its actions into the map, then start(); false when init fails.
    bool initDevice(quint64 id);
    // stop() and deinit(); the device stays known to the host.
    bool deinitDevice(quint64 id);
    // init and start every device that is not initialised yet; true when all succeeded.
    bool initAll();
    void deinitAll();

    QList<QSharedPointer<IZandorDevice>> devices() const { return m_devices; }
    QSharedPointer<IZandorDevice> device(quint64 id, bool initializedOnly = true) const;
    // The action of an initialised device that handles nodes of this (type, sub-type), or null.
    QSharedPointer<IZandorAction> action(qint64 type, qint64 subType) const;
    // Valid actions of the initialised devices, in device and action order.
    QList<PaletteEntry> palette() const { return m_palette; }
    // Reads every initialised device's actions again.
    void reloadActions();

    Nortavex::ZDLTree* tree() { return &m_tree; }
    // Adds a file to this host's tree.
    bool addFile(QSharedPointer<Nortavex::FileNode> file);

    // Names of the user sessions this host knows ("host|user"); stringList() adds "" and "*".
    void setSessions(const QStringList& sessions);

    QList<LogEntry> logs() const;
    QStringList consoleLines() const;
    void clearRecords();

    // IZandor6 operations both sides answer alike.
    void* queryInterface(const QString& iid, QObject* parent) override;
    QByteArray loadSettings(quint64 deviceId) override;
    void saveSettings(quint64 deviceId, const QByteArray& data) override;
    QString nodePath(const QString& fileId, quint64 nodeId) override;
    Nortavex::Settings* settings() override { return &m_settings; }
    QStringList stringList() override;
    Nortavex::IKVCommands* kvCommands() override { return nullptr; }

    // Operations of the private interface that differ by side.
    virtual bool enableDevice(quint64 deviceId, bool enable) = 0;
    virtual bool resumeNode(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event) = 0;

public slots:
    // A message from the other half: handed to the device with that id.
    void deliver(quint64 deviceId, quint64 msgId, QByteArray message);

signals:
    // A device of this side emitted outbound(); the test host relays it to the other side.
    void outboundMessage(quint64 deviceId, quint64 msgId, QByteArray message);
    void logged(int level, QString source, QString message, QString fileId, quint64 nodeId);
    void consoleWritten(QString text);
    void actionsChanged();

protected:
    HostBase(const QString& session, QObject* parent);

    void recordLog(
        LogLevel level, const QString& source, const QString& message, const QString& fileId, quint64 nodeId);
    void recordConsole(const QString& text);

private:
    void rebuildActions();

    QString m_session;
    QTemporaryDir m_dataDir;
    Nortavex::Settings m_settings;
    Nortavex::ZDLTree m_tree;
    QList<QSharedPointer<IZandorDevice>> m_devices;
    QMap<QPair<qint64, qint64>, QSharedPointer<IZandorAction>> m_actions;
    QList<PaletteEntry> m_palette;
    QHash<quint64, QByteArray> m_blobs;
    QStringList m_sessions;
    PrivateHost* m_private;

    mutable QMutex m_recordMutex;
    QList<LogEntry> m_logs;
    QStringList m_console;
};

} // namespace ZandorTest
