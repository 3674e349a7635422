#pragma once

#include "meshlink/serialapi/imeshlinkapi.h"
#include "meshlink/serialapi/itransaction.h"
#include "meshlink/serialapi/misctransaction.h"
#include "meshlink/serialapi/requestnodeinfotransaction.h"
#include "meshlink/transaction/command.h"

#include <QHash>
#include <QList>

namespace Meshlink
{

// Status byte of the RemoveFailedNodeId callback.
enum class FailedNodeStatus : quint8 {
    NodeOk = 0,
    FailedNodeRemoved = 1,
    FailedNodeNotRemoved = 2,
};

// Status byte of the RequestNetworkUpdate callback.
enum class RequestNetworkUpdateStatus : quint8 {
    Done = 0,
    Abort = 1,
    Wait = 2,
    Disabled = 3,
    Overflow = 4,
};

// One method per Serial API function the plug-in uses. Results come back only through the
// callbacks, once, when the exchange ends.
class SerialAPI : public IMeshlinkAPI
{
    Q_OBJECT
public:
    typedef std::function<void(bool)> BoolCallback;

    explicit SerialAPI(QObject* parent = nullptr);

    void sendData(CommandPtr command);
    void requestNodeInfo(quint8 nodeId, RequestNodeInfoTransaction::Callback callback);
    void getSerialInitData(std::function<void(bool ok, quint8 version, quint8 capabilities,
            QList<quint8> nodes, quint8 chipType, quint8 chipVersion)>
            callback);
    void setLocalNodeInformation(QList<quint16> commandClasses, BoolCallback callback);
    void getControllerCapabilities(std::function<void(bool ok, quint8 capabilities)> callback);
    void getSerialCapabilities(
        std::function<void(bool ok, quint8 applicationVersion, quint8 applicationRevision,
            quint16 manufacturerId, quint16 productType, quint16 productId, QList<quint8> functions)>
            callback);
    void softReset(BoolCallback callback);
    void getVersion(std::function<void(bool ok, quint8 value)> callback);
    void getMemoryId(std::function<void(bool ok, quint32 homeId, quint8 nodeId)> callback);
    void getNodeProtocolInfo(quint8 nodeId,
        std::function<void(bool ok, quint8 capability, quint8 security, quint8 reserved, quint8 basic,
            quint8 generic, quint8 specific)>
            callback);
    void reset(BoolCallback callback);
    void replicationComplete(BoolCallback callback);
    void assignReturnRoute(
        quint8 nodeId, quint8 destinationNodeId, std::function<void(bool)> callback) override;
    void deleteReturnRoute(quint8 nodeId, std::function<void(bool)> callback) override;
    void enableSuc(bool enable, quint8 capabilities, BoolCallback callback);
    void requestNetworkUpdate(std::function<void(bool ok, RequestNetworkUpdateStatus status)> callback);
    void setSucNodeId(quint8 nodeId, bool sucState, bool lowPower, bool capabilities, BoolCallback callback);
    void getSucNodeId(std::function<void(bool ok, quint8 sucNodeId)> callback);
    void removeFailedNode(quint8 nodeId, std::function<void(bool ok, FailedNodeStatus status)> callback);

    // The next Serial API callback id: 11 first, wrapping from 255 to 1 (0 means "no callback").
    quint8 nextCallbackId();
    int pendingHandlers() const { return m_handlers.size(); }

signals:
    void queueTransaction(Meshlink::ITransactionPtr transaction);

private:
    typedef std::function<bool(bool ok, const QByteArray& payload)> Parser;
    void queueMisc(quint8 functionId, const QByteArray& parameters, bool acknowledgeOnly,
        BoolCallback ackCallback, Parser parser);

    quint64 m_nextHandlerId = 1;
    QHash<quint64, QSharedPointer<MiscTransaction::Handler>> m_handlers;
    quint8 m_callbackId = 10;
};

} // namespace Meshlink
