#pragma once

#include "shared/communicationchannel.h"
#include "shared/devicemanagerrequest.h"
#include "shared/idevicemanagercommands.h"

#include <QHash>
#include <functional>

namespace Nortavex
{

// The "dm." requests: a front end's over its connection, the back end's own to its service in
// process. Each request takes its arguments when it is made and is sent when started. Path
// lookups wait for their answer (or the time-out) and then run their callback on this object's
// thread.
class DeviceManagerCommands : public CommunicationChannel, public IDeviceManagerCommands
{
    Q_OBJECT
public:
    struct Defaults {
        // A path lookup without answer by then reports failure to its callback.
        int answerTimeoutMs = 30000;
    };

    // Hands one request (operation, packed arguments) on; false when it could not. An answer
    // (a path lookup's) comes back through incoming() with this object's requester id.
    using SendFunction = std::function<bool(const QString& operation, const QByteArray& bytes)>;

    // Requests go over the connection that outgoing() is connected to.
    explicit DeviceManagerCommands(QObject* parent = nullptr);
    // Requests go to `send` instead (the back end's own commands).
    explicit DeviceManagerCommands(SendFunction send, QObject* parent = nullptr);
    ~DeviceManagerCommands() override;

    static Defaults& defaults();

    DeviceManagerRequestPtr changeControlValue(
        quint64 controlId, const QString& value, const QString& sender) override;
    ControlIdsByPathCommandPtr controlIdsByPath(const QString& path, const QString& sender) override;
    DeviceManagerRequestPtr load() override;
    DeviceManagerRequestPtr addComponent(
        const Component& component, const QString& sender = QString()) override;
    DeviceManagerRequestPtr updateComponent(
        const Component& component, const QString& sender = QString()) override;
    DeviceManagerRequestPtr deleteComponent(quint64 componentId, const QString& sender = QString()) override;
    DeviceManagerRequestPtr addDevice(const Device& device, const QString& sender = QString()) override;
    DeviceManagerRequestPtr updateDevice(const Device& device, const QString& sender = QString()) override;
    DeviceManagerRequestPtr deleteDevice(quint64 deviceId, const QString& sender = QString()) override;
    DeviceManagerRequestPtr addControl(const Control& control, const QString& sender = QString()) override;
    DeviceManagerRequestPtr updateControl(const Control& control, const QString& sender = QString()) override;
    DeviceManagerRequestPtr deleteControl(quint64 controlId, const QString& sender = QString()) override;
    DeviceManagerRequestPtr updateConfig(
        DMObject::Type type, quint64 id, const QString& config, const QString& sender = QString()) override;
    DeviceManagerRequestPtr addLocation(const QString& name) override;
    DeviceManagerRequestPtr renameLocation(quint64 locationId, const QString& name) override;
    DeviceManagerRequestPtr deleteLocation(quint64 locationId) override;

    // Path lookups still waiting for their answer.
    int pendingLookups() const { return m_pending.size(); }

protected:
    void handleIncoming(const QString& operation, const QByteArray& bytes, bool isAnswer) override;

private:
    DeviceManagerRequestPtr makeRequest(const QString& operation, const QByteArray& bytes);
    bool send(const QString& operation, const QByteArray& bytes);
    bool sendLookup(QSharedPointer<ControlIdsByPathCommand> command);
    void finishLookup(quint64 token, const QList<quint64>& ids, bool success);

    SendFunction m_send;
    quint64 m_nextToken = 1;
    QHash<quint64, QSharedPointer<ControlIdsByPathCommand>> m_pending;
};

} // namespace Nortavex
