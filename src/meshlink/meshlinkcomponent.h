#pragma once

#include "meshlink/jsonstorage.h"
#include "meshlink/node.h"
#include "shared/component.h"
#include "shared/device.h"
#include "shared/failurereport.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSharedPointer>
#include <QTimer>
#include <QVariantMap>

class IZandor6;
class ControllerFactoryBackend;
class NodeMinder;

#include "meshlink/controller.h"

// One Z-Wave controller of the device manager (back end): owns the controller and its node
// store file, opens the configured transport, binds nodes to devices and relays the door-lock
// events of its node minders to the host.
class MeshlinkComponent : public Nortavex::Component
{
    Q_OBJECT
public:
    MeshlinkComponent(IZandor6* host, ControllerFactoryBackend* publisher,
        const Nortavex::Component& description, QObject* parent = nullptr);
    ~MeshlinkComponent() override;

    Meshlink::Controller* controller() const { return m_controller; }
    QVariantMap configuration() const { return m_configuration; }
    // Where the records of a network live: in the host's data directory.
    QString storeFileName(quint32 homeId) const;

    void start() override;
    void stop() override;

    void relayNodeEvent(const QString& event, int id, const QStringList& payloads, int keyMod);

    // Whether the controller can be reached, and why not (the reason as logged).
    enum Reach { Unknown = 0, Answers = 1, PortNotOpen = 2, NoAnswer = 3 };
    Reach reach() const { return m_reach; }
    QString reachReason() const { return m_failure.reason(); }
    // While the controller cannot be reached: why, in the words of its log row without the
    // row's source ("port ... lost (...)"); empty otherwise. Requests are refused with it.
    QString unreachableText() const
    {
        return m_reach == Answers || m_reach == Unknown ? QString() : m_reachText;
    }

signals:
    void reachChanged();

public slots:
    void onNodesChanged();
    void onRequest(uint homeId);
    void onSave(uint homeId, QVariant data);
    // Writes the records saved since the last turn of the event loop, once per network.
    void flushSaves();

private:
    QString dataDirectory() const;
    // Opens the configured transport; a port that cannot be opened is tried again later.
    void openTransport();
    void onInitialized(bool ok);
    // The open port broke: told once, devices in error, and the usual reopen attempts.
    void onTransportLost(const QString& reason);
    // One row for each learn mode's outcome.
    void onSecureInclusionFinished(Meshlink::Controller::LearnOutcome outcome, const QString& reason);
    void onRefused(const QString& reason);
    // One row for the outcome of each inclusion or exclusion.
    void onNetworkStep(bool add, Meshlink::Controller::NetworkStep step, quint8 nodeId);
    // While a reopen is pending, the folder of the serial port is watched, so that a stick that
    // comes back is opened at once rather than at the next (ever later) attempt.
    void watchPort(bool on);
    void onPortFolderChanged();
    void scheduleRetry();
    // One host-log row and a hardware status on every device of the component per change of
    // reason, not per attempt.
    void unreachable(Reach reach, const QString& source, const QString& text);
    void reachable();
    QString portText() const;

    IZandor6* m_host;
    QVariantMap m_configuration;
    Meshlink::JsonStorage m_storage;
    Meshlink::Controller* m_controller = nullptr;
    QMap<QString, QSharedPointer<NodeMinder>> m_nodeMinders;
    // Networks whose store file exists but could not be read: never written over until a
    // later read succeeds, so a passing fault cannot cost the records and the key.
    QSet<quint32> m_unreadable;
    // Every changed value saves its node; a burst of reports writes the file once.
    QMap<uint, QVariant> m_pendingSaves;
    QTimer m_saveTimer;
    Reach m_reach = Unknown;
    // The network of the last initialisation that succeeded.
    quint32 m_homeId = 0;
    QString m_reachText;
    QFileSystemWatcher* m_portWatcher = nullptr;
    bool m_portCheckPending = false;
    // Told once per change, retried ever further apart while it lasts.
    Nortavex::FailureReport m_failure;
    // A pending retry is dropped when the component stops or is started again meanwhile.
    quint64 m_retryGeneration = 0;
    QHash<quint64, Nortavex::Device::Status> m_statusBeforeError;
};
