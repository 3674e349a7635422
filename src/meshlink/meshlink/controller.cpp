#include "meshlink/controller.h"
#include "meshlink/commandclasses.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/basic.h"
#include "meshlink/commandClass/security.h"
#include "meshlink/commandClass/switchall.h"
#include "meshlink/istorage.h"
#include "meshlink/listeners/applicationcommandlistener.h"
#include "meshlink/listeners/applicationcontrollerupdatehandler.h"
#include "meshlink/logsafe.h"
#include "meshlink/stacktimings.h"
#include "meshlink/transaction/commandtransaction.h"
#include "meshlink/transports/controlthink.h"
#include "meshlink/transports/rs232transport.h"

#include <QDebug>
#include <shared/singleshot.h>

namespace Meshlink
{

void registerMetaTypes()
{
    qRegisterMetaType<CommandPtr>("Meshlink::CommandPtr");
    qRegisterMetaType<ICommandTransactionPtr>("Meshlink::ICommandTransactionPtr");
    qRegisterMetaType<ITransactionPtr>("Meshlink::ITransactionPtr");
    qRegisterMetaType<NodeInfoPtr>("Meshlink::NodeInfoPtr");
    qRegisterMetaType<Framing::FrameTypes>("Meshlink::Framing::FrameTypes");
    qRegisterMetaType<Framing::FrameDirection>("Meshlink::Framing::FrameDirection");
    qRegisterMetaType<Controller::Mode>("Meshlink::Controller::Mode");
    qRegisterMetaType<Controller::LearnOutcome>("Meshlink::Controller::LearnOutcome");
    qRegisterMetaType<Controller::NetworkStep>("Meshlink::Controller::NetworkStep");
    qRegisterMetaType<Node::Status>("Meshlink::Node::Status");
    qRegisterMetaType<AddNodeTransaction::State>("Meshlink::AddNodeTransaction::State");
    qRegisterMetaType<LearnModeTransaction::State>("Meshlink::LearnModeTransaction::State");
    qRegisterMetaType<QList<quint16>>("QList<quint16>");
}

Controller::Controller(IStorage* storage, QObject* parent)
    : QObject(parent)
    , m_storage(storage)
    , m_encryption(storage)
{
    registerMetaTypes();
    connect(&m_api, &SerialAPI::queueTransaction, &m_dispatch, &FrameDispatch::send);

    QSharedPointer<ApplicationCommandListener> commands(new ApplicationCommandListener);
    connect(commands.data(), &ApplicationCommandListener::message, this, &Controller::messageFromHardware);
    m_dispatch.addListener(commands);

    QSharedPointer<ApplicationControllerUpdateHandler> updates(new ApplicationControllerUpdateHandler);
    connect(updates.data(), &ApplicationControllerUpdateHandler::nodeArrived, this, &Controller::onNodeAdded);
    connect(updates.data(), &ApplicationControllerUpdateHandler::nodeInfo, this, &Controller::onNodeInfo);
    connect(
        updates.data(), &ApplicationControllerUpdateHandler::nodeDeleted, this, &Controller::onNodeRemoved);
    m_dispatch.addListener(updates);

    connect(this, &Controller::toHardware, &m_multiChannel, &MultiChannelWrapper::fromApp);
    connect(&m_queue, &CommandTransactionQueue::toHardware, &m_multiChannel, &MultiChannelWrapper::fromApp);
    connect(&m_multiChannel, &MultiChannelWrapper::toHardware, &m_encryption, &EncryptionWrapper::fromApp);
    connect(&m_encryption, &EncryptionWrapper::toHardware, this, &Controller::fromApp);
    connect(this, &Controller::toApp, &m_encryption, &EncryptionWrapper::fromHardware);
    connect(&m_encryption, &EncryptionWrapper::toApp, &m_multiChannel, &MultiChannelWrapper::fromHardware);
    connect(&m_multiChannel, &MultiChannelWrapper::toApp, &m_queue, &CommandTransactionQueue::fromHardware);
    connect(&m_multiChannel, &MultiChannelWrapper::toApp, this, &Controller::onCommand);
    connect(&m_secureInclusion, &SecureInclusionController::toHardware, &m_multiChannel,
        &MultiChannelWrapper::fromApp);
    connect(&m_secureInclusion, &SecureInclusionController::nodeIncluded, this,
        &Controller::onNodeIncludedSecurely);
    connect(&m_secureSlaveInclusion, &SecureSlaveInclusionController::toHardware, &m_multiChannel,
        &MultiChannelWrapper::fromApp);

    m_ownCommandClasses << CommandClassId::Basic << CommandClassId::Security;
}

Controller::~Controller()
{
    if (m_transport) {
        disconnect(m_transport, nullptr, this, nullptr);
        m_dispatch.setTransport(nullptr);
        delete m_transport;
        m_transport = nullptr;
    }
}

QString Controller::key(quint8 nodeId, quint8 endPointId)
{
    return QStringLiteral("%1-%2").arg(nodeId).arg(endPointId);
}

// ---- transport and connection ------------------------------------------------------------

void Controller::releaseTransport()
{
    if (!m_transport)
        return;
    // Closed before it goes, so that the same port can be opened again at once (serial ports
    // are locked while open).
    ITransport* old = m_transport;
    m_transport = nullptr;
    m_dispatch.setTransport(nullptr);
    old->close();
    disconnect(old, nullptr, this, nullptr);
    old->deleteLater();
}

void Controller::useTransport(ITransport* transport)
{
    m_transport = transport;
    m_dispatch.setTransport(transport);
    connect(transport, &ITransport::connected, this, &Controller::connected);
    connect(transport, &ITransport::disconnected, this, &Controller::disconnected);
    connect(transport, &ITransport::connected, this, &Controller::onConnected);
    connect(transport, &ITransport::disconnected, this, &Controller::onDisconnected);
    connect(transport, &ITransport::lost, this, &Controller::onTransportLost);
    connect(transport, &ITransport::receive, this, [this]() { m_chipAnswered = true; });
    transport->open();
}

bool Controller::openSerialPort(QString portName)
{
    releaseTransport();
    useTransport(new RS232Transport(portName, nullptr));
    return true;
}

bool Controller::openControlThink(QString unused)
{
    Q_UNUSED(unused);
    releaseTransport();
    useTransport(new ControlThink(nullptr));
    return true;
}

void Controller::closeTransport()
{
    if (!m_transport)
        return;
    ITransport* old = m_transport;
    old->close(); // the disconnected signal sets the mode
    m_transport = nullptr;
    m_dispatch.setTransport(nullptr);
    disconnect(old, nullptr, this, nullptr);
    old->deleteLater();
}

bool Controller::isConnected() const
{
    return m_transport && m_transport->isConnected();
}

QString Controller::transportError() const
{
    return m_transport ? m_transport->errorString() : QString();
}

void Controller::onConnected()
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral(
        "Controller::onConnected / connected, waiting for controller to flush old messages.");
    m_sessionOpen = true;
    m_chipAnswered = false;
    const quint64 session = m_session;
    Nortavex::SingleShot::singleShot(
        StackTimings::current().connectDelay,
        [this, session]() {
            if (session == m_session)
                onConnectedDelay();
        },
        this);
}

void Controller::onConnectedDelay()
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral(
        "Controller::onConnectedDelay / connected, commencing initialize.");
    // The chip of this session hears nothing of the last one's requests: they end here.
    m_dispatch.setOpen(true);
    initialize(false, LocalNodeInformation);
    setMode(Idle);
}

void Controller::onDisconnected()
{
    endSession();
    setMode(Disconnected);
}

void Controller::onTransportLost(const QString& reason)
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::onTransportLost / ") << reason;
    endSession();
    setMode(Disconnected);
    emit transportLost(reason);
}

void Controller::endSession()
{
    if (!m_sessionOpen)
        return;
    m_sessionOpen = false;
    // Whatever the last chip was asked, and whatever waits on it, ends now with a failure: the
    // next chip (or the same one back) starts from its initialisation, never from old requests.
    ++m_session;
    m_dispatch.setOpen(false);
    m_queue.setOpen(false);
    // The S0 window of a learn mode closes with the session; nothing waits on it any more.
    m_afterSecureInclusion = nullptr;
    m_earlySchemeGet.clear();
    m_dispatch.abandonAll();
    m_queue.abandonAll();
    m_encryption.abandonRequests();
    if (m_secureSlaveInclusion.isActive())
        m_secureSlaveInclusion.fail();
    // So does a key exchange with a node we were including: left running, it would refuse the
    // next session's exchange with that node, whose interview would then never end.
    if (m_secureInclusion.isActive())
        m_secureInclusion.finishedInclude(false);
    m_secureInclusionOutcome = SecureInclusionOutcome::None;
    if (m_learnOwed)
        finishIncludedLearn(tr("the connection to the controller ended"));
    finishAddRemove(StepFailed, m_addRemoveNode);
    if (m_initializing) {
        m_initializing = false;
        emit initialized(false);
    }
}

// ---- initialisation ----------------------------------------------------------------------

void Controller::initialize(bool afterLearn, InitializeState state)
{
    if (state == LocalNodeInformation || state == AfterLearn)
        m_initializing = true;
    const quint64 session = m_session;
    auto next = [this, afterLearn, state, session](bool ok) {
        // A sequence of a session that has ended was told as failed at its end.
        if (session != m_session)
            return;
        if (!ok || state == InitData) {
            m_initializing = false;
            if (!ok && m_learnOwed)
                finishIncludedLearn(tr("the controller did not answer its initialisation"));
            emit initialized(ok);
            return;
        }
        initialize(afterLearn, InitializeState(state + 1));
    };

    switch (state) {
    case LocalNodeInformation:
        // A new sequence from the start owes nothing to an earlier learn mode's S0 window.
        if (!m_secureSlaveInclusion.isActive())
            m_secureInclusionOutcome = SecureInclusionOutcome::None;
        m_api.setLocalNodeInformation(m_ownCommandClasses, [next](bool ok) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("Controller::initialize / setLocalNodeInformation ") << ok;
            next(ok);
        });
        break;
    case SerialCapabilities:
        m_nodes.clear();
        // Commands of the nodes just dropped (and any from before a loss) end as failed; the
        // new nodes' commands may go out from now on.
        m_queue.abandonAll();
        m_queue.setOpen(true);
        m_dispatch.clearQueue();
        m_api.getSerialCapabilities(
            [this, next](bool ok, quint8 version, quint8 revision, quint16 manufacturer, quint16 type,
                quint16 product, QList<quint8> functions) {
                if (ok) {
                    m_serialAppVersion = version;
                    m_serialAppRevision = revision;
                    m_manufacturerId = manufacturer;
                    m_productType = type;
                    m_productId = product;
                    m_supportedFunctions = functions;
                }
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("Controller::initialize / getSerialCapabilities ") << ok << version
                    << revision << manufacturer << type << product << functions;
                next(ok);
            });
        break;
    case AfterLearn:
        qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::initialize / init after learn");
        next(true);
        break;
    case EnableSuc:
        if (m_supportedFunctions.contains(0x52)) {
            qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::initialize / enabling SUC.");
            m_api.enableSuc(true, 1, [](bool ok) {
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("Controller::initialize / enableSucSupport : ") << ok;
            });
        } else
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("Controller::initialize / SUC functionality not supported.");
        next(true);
        break;
    case ControllerCapabilities:
        m_api.getControllerCapabilities([this, next](bool ok, quint8 capabilities) {
            if (ok)
                m_capabilities = capabilities;
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("Controller::initialize / getControllerCapabilities / ") << ok
                << capabilities;
            next(ok);
        });
        break;
    case MemoryId:
        m_api.getMemoryId([this, next](bool ok, quint32 homeId, quint8 nodeId) {
            if (ok && (homeId != m_homeId || nodeId != m_nodeId)) {
                m_nodes.clear();
                m_homeId = homeId;
                m_nodeId = nodeId;
                if (m_storage)
                    m_storage->setHomeId(homeId);
                loadNetworkKey(nodeId);
            }
            qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::initialize / getMemoryId / ") << ok
                                          << QString::number(homeId, 16) << nodeId;
            next(ok);
        });
        break;
    case SecureInclusionWait:
        if (!afterLearn || isRealPrimary()) {
            if (afterLearn && m_learnOwed)
                finishLearn(LearnOwnNetwork,
                    tr("this controller is the primary of network %1")
                        .arg(m_homeId, 8, 16, QLatin1Char('0')));
            next(true);
            break;
        }
        {
            qCDebug(lcMeshlink).noquote() << QStringLiteral(
                "Controller::initialize / waiting 10 seconds to see if secure inclusion starts.");
            auto goOn = [this, next](bool ok) {
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("Controller::initialize / secure include: ") << ok;
                // What counts is the key: once handed over it is stored and in use, even when a
                // later step of the exchange was not heard.
                const bool granted = m_secureSlaveInclusion.keyReceived();
                if (granted && !m_learnKeyStored)
                    storeLearnedKey();
                emit secureInclusionFinished(granted);
                if (granted)
                    finishLearn(LearnIncludedWithKey,
                        ok ? tr("network key handed over and stored")
                           : tr("network key handed over and stored, but the exchange did not finish"));
                else
                    finishLearn(LearnIncludedWithoutKey,
                        ok ? tr("no network key was handed over")
                           : tr("the key exchange did not finish in time"));
                next(true);
            };
            if (m_secureSlaveInclusion.isActive()) {
                // The window opened when learn mode completed; a sequence already waiting on it goes
                // on by itself when it ends.
                if (!m_afterSecureInclusion)
                    m_afterSecureInclusion = goOn;
                break;
            }
            if (m_secureInclusionOutcome == SecureInclusionOutcome::Succeeded
                || m_secureInclusionOutcome == SecureInclusionOutcome::Failed) {
                // The including controller was quick: the exchange ended before this step.
                const bool ok = m_secureInclusionOutcome == SecureInclusionOutcome::Succeeded;
                m_secureInclusionOutcome = SecureInclusionOutcome::None;
                goOn(ok);
                break;
            }
            m_afterSecureInclusion = goOn;
            listenForSecureInclusion();
            break;
        }
    case Version:
        m_api.getVersion([this, next](bool ok, quint8 value) {
            if (ok)
                m_libraryType = value;
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("Controller::initialize / getVersion / ") << ok << value;
            next(ok);
        });
        break;
    case InitData:
        m_api.getSerialInitData([this, next](bool ok, quint8 version, quint8 capabilities,
                                    QList<quint8> nodes, quint8 chipType, quint8 chipVersion) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("Controller::initialize / getSerialInitData / ") << ok << version
                << capabilities << nodes << chipType << chipVersion;
            if (ok) {
                m_serialApiVersion = version;
                m_serialApiCapabilities = capabilities;
                m_chipType = chipType;
                m_chipVersion = chipVersion;
                processNodeList(nodes);
            }
            next(ok);
        });
        break;
    }
}

// ---- pipeline ----------------------------------------------------------------------------

void Controller::fromApp(CommandPtr command)
{
    if (!command)
        return;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::fromApp / 0x%1 0x%2 (node=%3.%4)")
                                         .arg(command->commandClass(), 2, 16, QLatin1Char(' '))
                                         .arg(command->command(), 0, 16)
                                         .arg(command->nodeId())
                                         .arg(command->endPointId());
    m_api.sendData(command);
}

void Controller::messageFromHardware(Framing::FrameDirection direction, quint8 nodeId, QByteArray data)
{
    CommandPtr command(new Command(direction == Framing::REQUEST, nodeId, 0, data, 0, false, {}));
    emit toApp(command);
}

// ---- modes -------------------------------------------------------------------------------

void Controller::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::setMode ") << int(mode);
    m_mode = mode;
    emit modeChanged(mode);
}

bool Controller::addNode(bool networkWide, bool highPower)
{
    if (m_mode != Idle)
        return false;
    startAddRemove(true, quint8(0x01 | (networkWide ? 0x40 : 0) | (highPower ? 0x80 : 0)));
    return true;
}

void Controller::removeNode(bool networkWide, bool highPower)
{
    startAddRemove(false, quint8(0x01 | (networkWide ? 0x40 : 0) | (highPower ? 0x80 : 0)));
}

void Controller::startAddRemove(bool add, quint8 option)
{
    // One started while another is alive replaces it: the earlier one's outcome is not waited for.
    if (m_addRemoveOwed)
        finishAddRemove(StepStopped, m_addRemoveNode);
    QSharedPointer<AddNodeTransaction> tx(new AddNodeTransaction(add, option));
    if (add)
        connect(tx.data(), &AddNodeTransaction::nodeAdded, this, &Controller::onNodeAdded);
    else
        connect(tx.data(), &AddNodeTransaction::nodeRemoved, this, &Controller::onNodeRemoved);
    connect(tx.data(), &AddNodeTransaction::stateChanged, this, &Controller::onAddRemoveNodeStateChanged);
    connect(tx.data(), &AddNodeTransaction::statusReported, this, &Controller::onAddRemoveStatus);
    connect(tx.data(), &AddNodeTransaction::timedOut, this,
        [this]() { finishAddRemove(StepTimedOut, m_addRemoveNode); });
    connect(tx.data(), &ITransaction::done, this, [this]() {
        if (m_addRemoveOwed)
            finishAddRemove(m_addRemoveStopRequested ? StepStopped : StepFailed, m_addRemoveNode);
    });
    m_addRemoveOwed = true;
    m_addRemoveIsAdd = add;
    m_addRemoveStopRequested = false;
    m_addRemoveNode = 0;
    m_addRemoveTransaction = tx;
    m_dispatch.send(tx);
}

void Controller::onAddRemoveStatus(quint8 status, quint8 nodeId)
{
    if (nodeId != 0)
        m_addRemoveNode = nodeId;
    switch (status) {
    case 1:
        emit networkStep(m_addRemoveIsAdd, StepReady, 0);
        break;
    case 2:
        emit networkStep(m_addRemoveIsAdd, StepNodeFound, m_addRemoveNode);
        break;
    case 3:
    case 4:
        emit networkStep(m_addRemoveIsAdd, StepAdding, m_addRemoveNode);
        break;
    case 5:
        emit networkStep(m_addRemoveIsAdd, StepProtocolDone, m_addRemoveNode);
        // An inclusion is complete here (the stop that follows only ends the mode).
        if (m_addRemoveIsAdd)
            finishAddRemove(StepDone, m_addRemoveNode);
        break;
    case 6:
        finishAddRemove(
            m_addRemoveNode != 0 || !m_addRemoveStopRequested ? StepDone : StepStopped, m_addRemoveNode);
        break;
    case 7:
        finishAddRemove(StepFailed, m_addRemoveNode);
        break;
    default:
        break;
    }
}

void Controller::finishAddRemove(NetworkStep outcome, quint8 nodeId)
{
    if (!m_addRemoveOwed)
        return;
    m_addRemoveOwed = false;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::finishAddRemove / ") << m_addRemoveIsAdd
                                  << int(outcome) << nodeId;
    emit networkStep(m_addRemoveIsAdd, outcome, nodeId);
}

void Controller::stopAddNode()
{
    if (QSharedPointer<AddNodeTransaction> tx = m_addRemoveTransaction.toStrongRef()) {
        m_addRemoveStopRequested = true;
        if (tx->stop() && m_addRemoveOwed && tx->state() == AddNodeTransaction::Idle)
            finishAddRemove(StepStopped, m_addRemoveNode);
    }
}

void Controller::stopRemoveNode()
{
    stopAddNode();
}

void Controller::onAddRemoveNodeStateChanged(AddNodeTransaction::State state)
{
    switch (state) {
    case AddNodeTransaction::AddLearnReady:
    case AddNodeTransaction::AddProtocolDone:
        setMode(AddReady);
        break;
    case AddNodeTransaction::RemoveLearnReady:
    case AddNodeTransaction::RemoveProtocolDone:
        setMode(RemoveReady);
        break;
    case AddNodeTransaction::Adding:
        setMode(AddingNode);
        break;
    case AddNodeTransaction::Removing:
        setMode(RemovingNode);
        break;
    case AddNodeTransaction::Idle:
        setMode(Idle);
        break;
    }
}

bool Controller::startLearnMode()
{
    if (m_learnModeTransaction.toStrongRef())
        return true; // the one under way goes on
    if (m_secureSlaveInclusion.isActive() || m_afterSecureInclusion) {
        const QString reason = QStringLiteral("Controller::startLearnMode / ")
            + tr("learn mode refused: the secure inclusion of the last learn mode is still under way");
        qCDebug(lcMeshlink).noquote() << reason;
        emit refused(reason);
        return false;
    }
    m_earlySchemeGet.clear();
    QSharedPointer<LearnModeTransaction> tx(new LearnModeTransaction);
    m_learnOwed = true;
    m_learnIncluded = false;
    m_learnFailed = false;
    m_learnStarted = false;
    m_learnStopRequested = false;
    m_learnKeyStored = false;
    connect(tx.data(), &ITransaction::done, this, &Controller::onLearnTransactionDone);
    connect(tx.data(), &LearnModeTransaction::learnDone, this, &Controller::onLearnModeDone);
    connect(tx.data(), &LearnModeTransaction::learnFailed, this, &Controller::onLearnModeFailed);
    connect(tx.data(), &LearnModeTransaction::learnStarted, this, &Controller::onLearnModeStarted);
    connect(tx.data(), &LearnModeTransaction::stateChanged, this, &Controller::onLearnModeStateChanged);
    m_learnModeTransaction = tx;
    m_dispatch.send(tx);
    return true;
}

void Controller::stopLearnMode()
{
    if (QSharedPointer<LearnModeTransaction> tx = m_learnModeTransaction.toStrongRef()) {
        m_learnStopRequested = true;
        tx->stop();
    }
}

void Controller::onLearnTransactionDone()
{
    // An included learn mode goes on through the initialisation, which gives its outcome.
    if (!m_learnOwed || m_learnIncluded)
        return;
    if (m_learnFailed)
        finishLearn(LearnFailed, tr("the inclusion by the other controller did not finish"));
    else
        finishLearn(LearnNotIncluded,
            m_learnStopRequested ? tr("learn mode was stopped")
                                 : tr("no controller included this one in time"));
}

void Controller::finishLearn(LearnOutcome outcome, const QString& reason)
{
    if (!m_learnOwed)
        return;
    m_learnOwed = false;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::finishLearn / ") << int(outcome) << reason;
    emit learnModeFinished(outcome, reason);
}

void Controller::finishIncludedLearn(const QString& reason)
{
    if (!m_learnIncluded) {
        // Only an inclusion that had begun can have failed; otherwise nobody came.
        finishLearn(m_learnStarted || m_learnFailed ? LearnFailed : LearnNotIncluded, reason);
        return;
    }
    if (m_learnKeyStored) {
        finishLearn(LearnIncludedWithKey, tr("network key handed over and stored; then %1").arg(reason));
        return;
    }
    if (m_secureSlaveInclusion.keyReceived()) {
        // Handed over before the new network was known: it is stored nowhere, and the key in use
        // goes back to the one of the network the controller is known to be in.
        m_encryption.setLocalNodeId(m_nodeId, isRealPrimary());
        finishLearn(LearnIncludedWithoutKey,
            tr("the network key was handed over but could not be stored: %1").arg(reason));
        return;
    }
    finishLearn(LearnIncludedWithoutKey, tr("no network key: %1").arg(reason));
}

void Controller::storeLearnedKey()
{
    m_encryption.setNetworkKey(m_encryption.networkKey());
    m_learnKeyStored = true;
}

void Controller::onLearnModeStateChanged(LearnModeTransaction::State state)
{
    switch (state) {
    case LearnModeTransaction::Waiting:
        setMode(LearnReady);
        break;
    case LearnModeTransaction::Learning:
        setMode(Learning);
        break;
    case LearnModeTransaction::Idle:
        setMode(Idle);
        break;
    }
}

void Controller::onLearnModeStarted()
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::onLearnModeStarted");
    m_learnStarted = true;
}

void Controller::onLearnModeFailed()
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::onLearnModeFailed");
    m_learnFailed = true;
    m_earlySchemeGet.clear();
}

void Controller::onLearnModeDone(quint8 nodeId)
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::onLearnModeDone") << nodeId << m_nodeId;
    m_learnIncluded = true;
    // The including controller may start S0 as soon as learn mode ends, while the chip is still
    // asked for this controller's new identity: its SECURITY_SCHEME_GET must find the window
    // open, and its frames name the node id just given, which S0's authentication covers.
    if (!m_secureSlaveInclusion.isActive()) {
        if (nodeId != 0)
            m_encryption.setLocalNodeIdKeepingKey(nodeId);
        listenForSecureInclusion();
    }
    // The chip may hand over the including controller's first request before its own
    // learn-done callback.
    if (CommandPtr early = m_earlySchemeGet) {
        m_earlySchemeGet.clear();
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("Controller::onLearnModeDone / taking the scheme get that came first.");
        m_secureSlaveInclusion.processInclusionAsSlave(early, &m_encryption);
    }
    initialize(true, AfterLearn);
}

void Controller::listenForSecureInclusion()
{
    m_secureInclusionOutcome = SecureInclusionOutcome::Pending;
    m_secureSlaveInclusion.start([this](bool ok) {
        if (m_keyLoadPending) {
            // The new network is known: its record gets the key handed over, or gives its own.
            m_keyLoadPending = false;
            if (m_secureSlaveInclusion.keyReceived())
                storeLearnedKey();
            else
                m_encryption.setLocalNodeId(m_nodeId, isRealPrimary());
        }
        std::function<void(bool)> waiting = std::move(m_afterSecureInclusion);
        m_afterSecureInclusion = nullptr;
        if (waiting) {
            m_secureInclusionOutcome = SecureInclusionOutcome::None;
            waiting(ok);
            return;
        }
        m_secureInclusionOutcome = ok ? SecureInclusionOutcome::Succeeded : SecureInclusionOutcome::Failed;
    });
}

void Controller::loadNetworkKey(quint8 nodeId)
{
    const bool exchangeOn = m_secureSlaveInclusion.isActive();
    const bool exchangeOfThisLearn = exchangeOn || m_secureInclusionOutcome != SecureInclusionOutcome::None;
    if (exchangeOfThisLearn && m_secureSlaveInclusion.keyReceived()) {
        // The key came before the store knew the new network: it belongs to the new one.
        m_encryption.setLocalNodeIdKeepingKey(nodeId);
        storeLearnedKey();
        return;
    }
    if (exchangeOn) {
        // Reading the stored key now would overwrite the temporary key the exchange works under.
        m_encryption.setLocalNodeIdKeepingKey(nodeId);
        m_keyLoadPending = true;
        return;
    }
    m_encryption.setLocalNodeId(nodeId, isRealPrimary());
}

void Controller::reset()
{
    m_api.reset([this](bool ok) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::reset / ") << ok;
        if (!ok)
            return;
        setMode(Idle);
        initialize(false, LocalNodeInformation);
    });
}

void Controller::softReset()
{
    m_api.softReset([this](bool ok) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("Reset ") << ok;
        if (ok)
            setMode(Idle);
    });
}

void Controller::switchAll(const QByteArray& payload)
{
    const StackTimings& t = StackTimings::current();
    CommandTransaction::Options o;
    o.timeout = t.switchAllTimeout;
    o.retryDelay = t.switchAllRetryDelay;
    o.tries = 3;
    o.nodeId = 255; // every node
    o.data = payload;
    ICommandTransactionPtr tx(new CommandTransaction(o));
    m_queue.queue(tx);
}

void Controller::switchAllOn()
{
    switchAll(CommandClass::SwitchAll::on());
}

void Controller::switchAllOff()
{
    switchAll(CommandClass::SwitchAll::off());
}

void Controller::enableSuc(bool enable, bool nodeIdServer)
{
    m_api.enableSuc(enable, nodeIdServer ? 1 : 0,
        [](bool ok) { qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::enableSuc / ") << ok; });
}

void Controller::removeFailedNode(quint8 nodeId)
{
    m_api.removeFailedNode(nodeId, [](bool ok, FailedNodeStatus status) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("Controller::removeFailedNode / ") << ok << int(status);
    });
}

void Controller::requestNetworkUpdate()
{
    m_api.requestNetworkUpdate([](bool ok, RequestNetworkUpdateStatus status) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("Controller::requestNetworkUpdate / ") << ok << int(status);
    });
}

// ---- node table --------------------------------------------------------------------------

QSharedPointer<Node> Controller::node(quint8 nodeId, quint8 endPointId) const
{
    return m_nodes.value(key(nodeId, endPointId));
}

QString Controller::genericDeviceClassName(quint8 code)
{
    switch (code) {
    case 0x01:
        return tr("Controller");
    case 0x02:
        return tr("Static Controller");
    case 0x03:
        return tr("AV Control Point");
    case 0x04:
        return tr("Display");
    case 0x08:
        return tr("Thermostat");
    case 0x09:
        return tr("Window Covering");
    case 0x0F:
        return tr("Repeater");
    case 0x10:
        return tr("Binary Switch");
    case 0x11:
        return tr("Multilevel Switch");
    case 0x12:
        return tr("Switch Remote");
    case 0x13:
        return tr("Switch Toggle");
    case 0x15:
        return tr("ZIP Node");
    case 0x16:
        return tr("Ventilation");
    case 0x17:
        return tr("Security Panel");
    case 0x18:
        return tr("Wall Controller");
    case 0x20:
        return tr("Binary Sensor");
    case 0x21:
        return tr("Sensor Multilevel");
    case 0x30:
        return tr("Meter Pulse");
    case 0x31:
        return tr("Meter");
    case 0x40:
        return tr("Entry Control");
    case 0xA1:
        return tr("Alarm Sensor");
    default:
        return tr("Unknown %1").arg(code);
    }
}

void Controller::protocolInfoFor(quint8 nodeId)
{
    m_api.getNodeProtocolInfo(nodeId,
        [this, nodeId](bool ok, quint8 capability, quint8 security, quint8 reserved, quint8 basic,
            quint8 generic, quint8 specific) {
            qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::processNode / ") << ok << capability
                                          << security << reserved << basic << generic << specific;
            if (ok)
                processNodeInner(nodeId, 0, capability, security, reserved, basic, generic, specific);
        });
}

void Controller::processNode(quint8 nodeId)
{
    protocolInfoFor(nodeId);
}

void Controller::processNodeInner(quint8 nodeId, quint8 endPointId, quint8 capability, quint8 security,
    quint8 reserved, quint8 basic, quint8 generic, quint8 specific)
{
    if (nodeId == m_nodeId) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::processNodeInner / not creating self.");
        return;
    }
    const QString k = key(nodeId, endPointId);
    QSharedPointer<Node> node = m_nodes.value(k);
    if (!node) {
        const QVariant record = m_storage ? m_storage->nodeData(nodeId, endPointId) : QVariant();
        node.reset(new Node(&m_api, nodeId, endPointId, record,
            [this](quint8 id, quint8 endPoint, Node::ClassListCallback callback) {
                lookupCommandClasses(id, endPoint, callback);
            }));
        connect(
            node.data(), qOverload<quint8, quint8, QVariant>(&Node::save), this, &Controller::onSaveNodeData);
        connect(node.data(), &Node::queue, &m_queue, &CommandTransactionQueue::queue);
        connect(node.data(), &Node::endPointArrived, this, &Controller::onEndPointArrived);
        connect(node.data(), &Node::includeMeSecurely, this, &Controller::onIncludeNodeSecurely);
        connect(node.data(), &Node::initialized, this, &Controller::nodeInitialized);
        if (endPointId != 0) {
            if (QSharedPointer<Node> root = m_nodes.value(key(nodeId, 0))) {
                connect(root.data(), &Node::statusChanged, node.data(), &Node::setStatus);
                node->setStatus(root->status());
            }
        }
        node->setThisPtr(node.toWeakRef());
        m_nodes.insert(k, node);
        emit nodesChanged();
    }
    node->setDetails(capability, security, reserved, basic, generic, specific);
}

void Controller::processNodeList(const QList<quint8>& nodes)
{
    for (const auto& node : qAsConst(m_nodes))
        node->setPresent(false);
    for (quint8 id : nodes) {
        protocolInfoFor(id);
        for (const auto& node : qAsConst(m_nodes))
            if (node->nodeId() == id)
                node->setPresent(true);
    }
    QList<QSharedPointer<Node>> gone;
    for (const auto& node : qAsConst(m_nodes))
        if (!node->isPresent() && node->endPointId() == 0)
            gone << node;
    for (const auto& node : qAsConst(gone))
        removeNodeObject(node);
    // End points whose root is gone (never in the table) go too.
    QList<QString> orphans;
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it)
        if (!it.value()->isPresent())
            orphans << it.key();
    for (const QString& k : qAsConst(orphans)) {
        QSharedPointer<Node> node = m_nodes.take(k);
        if (m_storage)
            m_storage->saveNodeData(node->nodeId(), node->endPointId(), QVariant());
        emit nodesChanged();
    }
}

void Controller::removeNodeObject(QSharedPointer<Node> node)
{
    if (!node)
        return;
    const quint8 id = node->nodeId();
    for (const auto& endPoint : node->endPoints()) {
        m_nodes.remove(key(endPoint->nodeId(), endPoint->endPointId()));
        if (m_storage)
            m_storage->saveNodeData(endPoint->nodeId(), endPoint->endPointId(), QVariant());
    }
    // End-point entries made from reports are removed with their node as well.
    const QStringList keys = m_nodes.keys();
    for (const QString& k : keys)
        if (k.startsWith(QStringLiteral("%1-").arg(id)) && k != key(id, 0)) {
            QSharedPointer<Node> endPoint = m_nodes.take(k);
            if (m_storage)
                m_storage->saveNodeData(id, endPoint->endPointId(), QVariant());
        }
    m_nodes.remove(key(id, 0));
    if (m_storage)
        m_storage->saveNodeData(id, 0, QVariant());
    emit nodesChanged();
}

void Controller::lookupCommandClasses(quint8 nodeId, quint8 endPointId, Node::ClassListCallback callback)
{
    if (endPointId != 0) {
        const QString k = key(nodeId, endPointId);
        if (m_endPointClasses.contains(k))
            callback(true, m_endPointClasses.value(k));
        return;
    }
    if (nodeId == m_nodeId) {
        callback(true, m_ownCommandClasses);
        return;
    }
    m_api.requestNodeInfo(nodeId,
        [callback](bool ok, quint8, quint8, quint8, QList<quint16> classes) { callback(ok, classes); });
}

void Controller::onEndPointArrived(
    quint8 nodeId, quint8 endPointId, quint8 generic, quint8 specific, QList<quint16> commandClasses)
{
    // End point 0 is the node itself: interviewing it again from here would never end.
    if (endPointId == 0) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("Controller::onEndPointArrived / end point 0 ignored.") << nodeId;
        return;
    }
    QSharedPointer<Node> root = node(nodeId, 0);
    if (!root) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("Controller::onEndPointArrived / node not found!") << nodeId;
        return;
    }
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::onEndPointArrived / ") << nodeId
                                  << endPointId << generic << specific << commandClasses;
    m_endPointClasses.insert(key(nodeId, endPointId), commandClasses);
    processNodeInner(nodeId, endPointId, root->capability(), root->security(), root->reserved(),
        root->basic(), generic, specific);
}

void Controller::onNodeAdded(NodeInfoPtr info)
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::onNodeAdded / received ");
    if (info)
        protocolInfoFor(info->nodeId);
}

void Controller::onNodeInfo(NodeInfoPtr info)
{
    if (!info)
        return;
    if (QSharedPointer<Node> n = node(info->nodeId, 0))
        n->onWakeUp();
    else
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("Controller::onNodeInfo / could not find node ") << info->nodeId;
}

void Controller::onNodeRemoved(quint8 nodeId)
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::onNodeRemoved / node removed.");
    if (QSharedPointer<Node> n = node(nodeId, 0))
        removeNodeObject(n);
}

void Controller::onSaveNodeData(quint8 nodeId, quint8 endPointId, QVariant data)
{
    if (m_storage)
        m_storage->saveNodeData(nodeId, endPointId, data);
}

void Controller::onIncludeNodeSecurely(quint8 nodeId, quint8 basic)
{
    if (isRealPrimary()) {
        m_secureInclusion.includeNode(nodeId, basic == 1 || basic == 2);
        return;
    }
    if (QSharedPointer<Node> n = node(nodeId, 0))
        n->onSecureInclusionFinished(true);
}

void Controller::onNodeIncludedSecurely(bool success, quint8 nodeId)
{
    if (QSharedPointer<Node> n = node(nodeId, 0))
        n->onSecureInclusionFinished(success);
}

void Controller::onCommand(CommandPtr command)
{
    if (!command)
        return;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Controller::onCommand / ")
                                  << commandName(command->commandClass(), command->command())
                                  << command->nodeId() << logSafeCommand(command->data());
    switch (command->commandClass()) {
    case CommandClassId::Basic:
        if (command->command() == 0x01) {
            const QByteArray data = command->data();
            m_basicValue = data.size() > 2 ? quint8(data.at(2)) : 0;
        } else if (command->command() == 0x02) {
            CommandPtr report(new Command(true, command->nodeId(), command->endPointId(),
                CommandClass::Basic::report(m_basicValue), 255, false, {}));
            emit toHardware(report);
        }
        break;
    case CommandClassId::ControllerReplication:
        m_api.replicationComplete(nullptr);
        return;
    case CommandClassId::Security:
        if (m_secureInclusion.isActive())
            m_secureInclusion.processInclusionAsPrimary(command, &m_encryption);
        if (m_secureSlaveInclusion.isActive())
            m_secureSlaveInclusion.processInclusionAsSlave(command, &m_encryption);
        else if (command->command() == 0x04 && !command->isSecure()) {
            // SECURITY_SCHEME_GET while we are being included, before the learn-done callback.
            const QSharedPointer<LearnModeTransaction> learning = m_learnModeTransaction.toStrongRef();
            if (learning && !learning->isStopping())
                m_earlySchemeGet = command;
        }
        if (command->command() == 0x02) {
            if (command->isSecure()) {
                QList<quint8> classes;
                classes << CommandClassId::Basic;
                CommandPtr report(new Command(true, command->nodeId(), command->endPointId(),
                    CommandClass::Security::commandsSupportedReport(classes, 0), 255, true, {}));
                emit toHardware(report);
            } else
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("Controller::onCommand / got SECURITY_COMMANDS_GET unencrypted.");
        }
        break;
    default:
        break;
    }
    if (QSharedPointer<Node> n = node(command->nodeId(), command->endPointId()))
        n->onCommand(command);
    else
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("Controller::onCommand / got command for unknown node.") << command->nodeId()
            << command->endPointId();
}

} // namespace Meshlink
