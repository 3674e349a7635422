#pragma once

#include "meshlink/encryptionwrapper.h"
#include "meshlink/multichannelwrapper.h"
#include "meshlink/node.h"
#include "meshlink/secureinclusioncontroller.h"
#include "meshlink/secureslaveinclusioncontroller.h"
#include "meshlink/serialapi/addnodetransaction.h"
#include "meshlink/serialapi/framedispatch.h"
#include "meshlink/serialapi/learnmodetransaction.h"
#include "meshlink/serialapi/nodeinfo.h"
#include "meshlink/serialapi/serialapi.h"
#include "meshlink/transaction/commandtransactionqueue.h"

#include <QMap>

namespace Meshlink
{

class IStorage;
class ITransport;

// The network controller of one Z-Wave interface: its transport, the frame dispatcher, the
// Serial API, the command pipeline, S0, the node table, and the modes of the chip.
class Controller : public QObject
{
    Q_OBJECT
public:
    enum Mode {
        Disconnected = 0,
        Idle = 1,
        AddReady = 2,
        RemoveReady = 3,
        AddingNode = 4,
        RemovingNode = 5,
        LearnReady = 6,
        Learning = 7
    };
    Q_ENUM(Mode)

    // How a learn mode ended: each one that starts ends with exactly one of these.
    enum LearnOutcome {
        LearnIncludedWithKey = 0, // included as a secondary; the S0 key was handed over and stored
        LearnIncludedWithoutKey = 1, // included, but no key is stored for the new network
        LearnOwnNetwork = 2, // learn mode done, and this controller is the primary of its network
        LearnNotIncluded = 3, // stopped, or nobody included this controller in time
        LearnFailed = 4 // the inclusion began and did not finish
    };
    Q_ENUM(LearnOutcome)

    // The steps of an inclusion or exclusion as the user follows them; the last four are its
    // outcome, of which each one started gets exactly one.
    enum NetworkStep {
        StepReady = 0, // waiting for a node: press its button now
        StepNodeFound = 1,
        StepAdding = 2, // adding (or removing) the node found
        StepProtocolDone = 3,
        StepDone = 4,
        StepFailed = 5,
        StepTimedOut = 6,
        StepStopped = 7
    };
    Q_ENUM(NetworkStep)

    enum InitializeState {
        LocalNodeInformation = 0,
        SerialCapabilities = 1,
        AfterLearn = 2,
        EnableSuc = 3,
        ControllerCapabilities = 4,
        MemoryId = 5,
        SecureInclusionWait = 6,
        Version = 7,
        InitData = 8
    };
    Q_ENUM(InitializeState)

    Controller(IStorage* storage, QObject* parent = nullptr);
    ~Controller() override;

    bool openSerialPort(QString portName);
    bool openControlThink(QString unused);
    void closeTransport();
    void initialize(bool afterLearn, InitializeState state);

    Mode mode() const { return m_mode; }
    bool addNode(bool networkWide, bool highPower);
    void removeNode(bool networkWide, bool highPower);
    void stopAddNode();
    void stopRemoveNode();
    // False when refused: while the S0 window of the last learn mode is still open (or its
    // initialisation still waits on it), a new learn mode would hold the chip's queue that the
    // exchange and the initialisation need.
    bool startLearnMode();
    void stopLearnMode();
    void reset();
    void softReset();
    void switchAllOn();
    void switchAllOff();
    void enableSuc(bool enable, bool nodeIdServer);
    void removeFailedNode(quint8 nodeId);
    void requestNetworkUpdate();

    QSharedPointer<Node> node(quint8 nodeId, quint8 endPointId) const;
    const QMap<QString, QSharedPointer<Node>>& nodes() const { return m_nodes; }
    quint32 homeId() const { return m_homeId; }
    quint8 nodeId() const { return m_nodeId; }
    bool isRealPrimary() const { return m_capabilities & 0x08; }
    bool isConnected() const;
    // Whether anything at all (a frame, an ACK, a NAK, a CAN, even a broken frame) came from the
    // chip since the transport last connected: a chip that answers badly is not a silent one.
    bool chipAnswered() const { return m_chipAnswered; }
    // Why the current transport could not be opened, in the operating system's words.
    QString transportError() const;
    static QString genericDeviceClassName(quint8 code);
    void processNode(quint8 nodeId);
    void processNodeInner(quint8 nodeId, quint8 endPointId, quint8 capability, quint8 security,
        quint8 reserved, quint8 basic, quint8 generic, quint8 specific);

    quint8 capabilities() const { return m_capabilities; }
    QList<quint8> supportedFunctions() const { return m_supportedFunctions; }
    quint8 libraryType() const { return m_libraryType; }
    quint8 chipType() const { return m_chipType; }
    quint8 chipVersion() const { return m_chipVersion; }
    quint16 manufacturerId() const { return m_manufacturerId; }
    quint16 productType() const { return m_productType; }
    quint16 productId() const { return m_productId; }
    quint8 basicValue() const { return m_basicValue; }
    QList<quint16> ownCommandClasses() const { return m_ownCommandClasses; }
    ITransport* transport() const { return m_transport; }
    SerialAPI& api() { return m_api; }
    FrameDispatch& dispatch() { return m_dispatch; }
    EncryptionWrapper& encryption() { return m_encryption; }
    CommandTransactionQueue& commandQueue() { return m_queue; }

public slots:
    void fromApp(Meshlink::CommandPtr command);
    void messageFromHardware(Meshlink::Framing::FrameDirection direction, quint8 nodeId, QByteArray data);
    void onConnected();
    void onConnectedDelay();
    void onDisconnected();
    void onTransportLost(const QString& reason);
    void onAddRemoveNodeStateChanged(Meshlink::AddNodeTransaction::State state);
    void onLearnModeStateChanged(Meshlink::LearnModeTransaction::State state);
    void onLearnModeStarted();
    void onLearnModeDone(quint8 nodeId);
    void onLearnModeFailed();
    void onCommand(Meshlink::CommandPtr command);
    void onNodeAdded(Meshlink::NodeInfoPtr info);
    void onNodeInfo(Meshlink::NodeInfoPtr info);
    void onNodeRemoved(quint8 nodeId);
    void onEndPointArrived(
        quint8 nodeId, quint8 endPointId, quint8 generic, quint8 specific, QList<quint16> commandClasses);
    void onIncludeNodeSecurely(quint8 nodeId, quint8 basic);
    void onNodeIncludedSecurely(bool success, quint8 nodeId);
    void onSaveNodeData(quint8 nodeId, quint8 endPointId, QVariant data);

signals:
    void connected();
    void disconnected();
    void initialized(bool success);
    void toHardware(Meshlink::CommandPtr command);
    void toApp(Meshlink::CommandPtr command);
    void modeChanged(Meshlink::Controller::Mode mode);
    void nodesChanged();
    void nodeInitialized(quint8 nodeId, quint8 endPointId);
    // The open transport broke (the stick was pulled out); it is closed, the chip's pending
    // requests have failed, and opening it again (openSerialPort...) initialises afresh.
    void transportLost(QString reason);
    // After learn mode: whether the including controller handed over its S0 network key.
    void secureInclusionFinished(bool granted);
    // The one outcome of the learn mode started last, and why, in words for the user.
    void learnModeFinished(Meshlink::Controller::LearnOutcome outcome, QString reason);
    // A step of the inclusion (add true) or exclusion started last, and the node it names (0 when
    // none).
    void networkStep(bool add, Meshlink::Controller::NetworkStep step, quint8 nodeId);
    // A request of the user that the controller would not carry out, and why.
    void refused(QString reason);

private:
    static QString key(quint8 nodeId, quint8 endPointId);
    void setMode(Mode mode);
    void useTransport(ITransport* transport);
    void releaseTransport();
    // The transport closed or broke: everything pending ends now, as failed.
    void endSession();
    void processNodeList(const QList<quint8>& nodes);
    void removeNodeObject(QSharedPointer<Node> node);
    void lookupCommandClasses(quint8 nodeId, quint8 endPointId, Node::ClassListCallback callback);
    void protocolInfoFor(quint8 nodeId);
    void switchAll(const QByteArray& payload);
    // Opens the window in which an including controller may hand over its network key.
    void listenForSecureInclusion();
    // After the home id or own node id changed: the key of the new network, unless an S0
    // exchange of this learn mode is under way or has brought its own key.
    void loadNetworkKey(quint8 nodeId);
    // Stores the key handed over in this learn mode in the record of the network now known.
    void storeLearnedKey();
    void finishLearn(LearnOutcome outcome, const QString& reason);
    // The outcome of an included learn mode that cannot go on, from what it has reached.
    void finishIncludedLearn(const QString& reason);
    void onLearnTransactionDone();
    void startAddRemove(bool add, quint8 option);
    void onAddRemoveStatus(quint8 status, quint8 nodeId);
    void finishAddRemove(NetworkStep outcome, quint8 nodeId);

    IStorage* m_storage;
    ITransport* m_transport = nullptr;
    FrameDispatch m_dispatch;
    SerialAPI m_api;
    MultiChannelWrapper m_multiChannel;
    EncryptionWrapper m_encryption;
    CommandTransactionQueue m_queue;
    QList<quint16> m_ownCommandClasses;
    QMap<QString, QList<quint16>> m_endPointClasses;
    SecureInclusionController m_secureInclusion;
    SecureSlaveInclusionController m_secureSlaveInclusion;
    QWeakPointer<AddNodeTransaction> m_addRemoveTransaction;
    QWeakPointer<LearnModeTransaction> m_learnModeTransaction;
    // A SECURITY_SCHEME_GET of the including controller that came before the chip's learn-done
    // callback: the S0 window opens at that callback and takes it then.
    CommandPtr m_earlySchemeGet;
    // The S0 window opens when learn mode completes, not when the initialisation reaches its
    // wait: the including controller may start at once. The wait then joins the window, or
    // takes the outcome of one that has already ended.
    enum class SecureInclusionOutcome { None, Pending, Succeeded, Failed };
    SecureInclusionOutcome m_secureInclusionOutcome = SecureInclusionOutcome::None;
    std::function<void(bool)> m_afterSecureInclusion;
    // The new network's key is read once the exchange that might bring one has ended.
    bool m_keyLoadPending = false;
    // The learn mode started last still owes its outcome; what it has reached so far.
    bool m_learnOwed = false;
    bool m_learnIncluded = false;
    bool m_learnFailed = false;
    bool m_learnStarted = false;
    bool m_learnStopRequested = false;
    bool m_learnKeyStored = false;
    // The inclusion or exclusion started last still owes its outcome.
    bool m_addRemoveOwed = false;
    bool m_addRemoveIsAdd = false;
    bool m_addRemoveStopRequested = false;
    quint8 m_addRemoveNode = 0;
    quint8 m_basicValue = 0;
    quint8 m_serialAppVersion = 0;
    quint8 m_serialAppRevision = 0;
    quint16 m_manufacturerId = 0;
    quint16 m_productId = 0;
    quint16 m_productType = 0;
    QList<quint8> m_supportedFunctions;
    quint8 m_capabilities = 0;
    quint32 m_homeId = 0;
    quint8 m_nodeId = 0;
    quint8 m_libraryType = 0;
    quint8 m_serialApiVersion = 0;
    quint8 m_serialApiCapabilities = 0;
    quint8 m_chipType = 0;
    quint8 m_chipVersion = 0;
    Mode m_mode = Disconnected;
    // Counts ended sessions (transport connected to closed): a continuation of an earlier one
    // does nothing.
    quint64 m_session = 0;
    bool m_sessionOpen = false;
    bool m_initializing = false;
    bool m_chipAnswered = false;
    QMap<QString, QSharedPointer<Node>> m_nodes;
};

// Registers the stack's types for queued connections and signal spies.
void registerMetaTypes();

} // namespace Meshlink

Q_DECLARE_METATYPE(Meshlink::Controller::Mode)
Q_DECLARE_METATYPE(Meshlink::Controller::LearnOutcome)
Q_DECLARE_METATYPE(Meshlink::Controller::NetworkStep)
