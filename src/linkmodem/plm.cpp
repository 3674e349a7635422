#include "plm.h"
#include "linkmodemlogging.h"

#include "IMCommandTransactions/genericlistentransaction.h"
#include "IMCommandTransactions/generictransaction.h"
#include "IMCommandTransactions/sendandforgetcommand.h"
#include "IMCommands/alllinkingcompleted.h"
#include "IMCommands/cancelalllinking.h"
#include "IMCommands/getiminfo.h"
#include "IMCommands/insteonextendedreceived.h"
#include "IMCommands/insteonstandardreceived.h"
#include "IMCommands/managealllinkrecords.h"
#include "IMCommands/nak.h"
#include "IMCommands/resetim.h"
#include "IMCommands/startalllinking.h"
#include "devicelinkdatabases.h"
#include "insteonlistener.h"
#include "insteonnodeminder.h"
#include "linkmodemtimings.h"
#include "modemtableread.h"
#include "plmproxyserver.h"
#include "shared/singleshot.h"
#include "shared/streamhelpers.h"

#include "zandor/izandor6.h"

#include <QDebug>
#include <QPointer>

namespace
{
const quint8 CodeStandardReceived = 0x50;
const quint8 CodeExtendedReceived = 0x51;
const quint8 CodeLinkingCompleted = 0x53;
const quint8 CodeCancelLinking = 0x65;

// Operations take an empty callback as "nobody asks": it is replaced once on entry, so that no
// call site has to test it.
template <class... Args> void orNothing(std::function<void(Args...)>& callback)
{
    if (!callback)
        callback = [](Args...) {};
}

// The device's NAK of a request: its answer ends the exchange as a refusal, nothing better is
// coming. The line names the device and its reason byte.
bool refusedBy(const InsteonCommand& message, const InsteonAddress& address, uchar command1)
{
    if (message.fromAddress() != address || message.command1() != command1 || !message.isNak())
        return false;
    qCDebug(lcLinkmodem).noquote() << "PLM / device" << address.toString() << "refused command"
                                   << QString::number(command1, 16) << "with NAK"
                                   << QString::number(message.command2(), 16);
    return true;
}

}

PLM::PLM(
    IZandor6* host, InsteonIntelligence* intelligence, QByteArray savedState, quint64 id, QObject* parent)
    : QObject(parent)
    , m_id(id)
    , m_link(DefaultTcpPort)
    , m_intelligence(intelligence)
    , m_host(host)
    , m_reach(LinkmodemTimings::current().infoRetryMs,
          qMax(LinkmodemTimings::current().infoRetryMs, LinkmodemTimings::current().reopenMaxMs))
{
    // Signal arguments of the stack, also for queued connections and spies.
    qRegisterMetaType<InsteonAddress>();
    qRegisterMetaType<InsteonCommand>();
    qRegisterMetaType<InsteonDevicePtr>();
    qRegisterMetaType<AllLinkRecordPtr>();
    qRegisterMetaType<IIMCommandPtr>();
    qRegisterMetaType<IMCommandTransactionPtr>();
    qRegisterMetaType<ICommandTransactionPtr>();
    qRegisterMetaType<Nortavex::Device::Status>();
    connect(this, &PLM::isConnectedChanged, this, &PLM::transmitState);
    connect(this, &PLM::receiveCommand, &m_modemSession, &IMCommandSession::receiveCommand);
    connect(&m_modemSession, &IMCommandSession::transmitCommand, this, &PLM::transmitCommand);
    connect(&m_deviceSession, &ICommandSession::transmitIMCommand, &m_modemSession,
        qOverload<IMCommandTransactionPtr>(&IMCommandSession::send));
    connect(&m_deviceSession, &ICommandSession::refusalReceived, this, [this](const InsteonAddress& address) {
        m_refusalFrom = address;
        m_refusalPending = true;
    });
    connect(&m_deviceSession, &ICommandSession::receiveCounter, this, &PLM::onReceiveCounter);
    connect(&m_deviceSession, &ICommandSession::transmitCounter, this, &PLM::onTransmitCounter);
    connect(&m_deviceSession, &ICommandSession::durationCounter, this, &PLM::onDurationCounter);
    connect(&m_link, &PlmLink::opening, this, &PLM::onLinkOpening);
    connect(&m_link, &PlmLink::connected, this, &PLM::onLinkConnected);
    connect(&m_link, &PlmLink::closing, this, [this]() { emit isConnectedChanged(false); });
    connect(&m_link, &PlmLink::received, this, &PLM::receiveBytes);
    connect(&m_link, &PlmLink::openFailed, this, [this](const QString& reason) {
        m_portAway = true;
        if (m_lineLost)
            return;
        unreachable(QStringLiteral("PLM::init"), tr("port %1 cannot be opened: %2").arg(portname(), reason));
    });
    connect(&m_link, &PlmLink::lost, this, [this](const QString& reason) {
        m_lineLost = true;
        m_portAway = true;
        unreachable(QStringLiteral("PLM::onSerialError"),
            tr("the modem on %1 was unplugged (%2)").arg(portname(), reason));
    });
    m_quietTimer.setSingleShot(true);
    connect(&m_quietTimer, &QTimer::timeout, this, &PLM::onLineQuiet);
    m_echoTimer.setSingleShot(true);
    connect(&m_echoTimer, &QTimer::timeout, this, &PLM::onEchoMissing);

    m_linkDatabases = new DeviceLinkDatabases(this);
    m_proxyServer = new PlmProxyServer(this);
    connect(m_proxyServer, &PlmProxyServer::transmitPlmMessage, this, &PLM::transmitPlmMessage);
    // The stored state follows every state the front ends are shown.
    connect(
        m_proxyServer, &PlmProxyServer::stateTransmitted, this, [this]() { emit saveState(storedState()); });

    if (!savedState.isEmpty())
        readStoredState(savedState);
}

PLM::~PLM()
{
    qCDebug(lcLinkmodem) << "PLM::~PLM / start";
    m_stopping = true;
    m_link.shutDown();
    clearSessions();
    m_devices.clear();
    qCDebug(lcLinkmodem) << "PLM::~PLM / done";
}

void PLM::readStoredState(const QByteArray& savedState)
{
    QByteArray bytes = savedState;
    auto stream = Nortavex::makeStream(bytes, QIODevice::ReadOnly);
    qint64 version = 0;
    *stream >> version;
    if (version != StateVersion) {
        qCDebug(lcLinkmodem) << "PLM::PLM / stored state of another version ignored:" << version;
        return;
    }
    qint64 count = 0;
    *stream >> count;
    for (qint64 i = 0; i < count && !stream->atEnd() && stream->status() == QDataStream::Ok; ++i) {
        InsteonDevicePtr device = InsteonDevicePtr::create();
        *stream >> *device;
        if (stream->status() != QDataStream::Ok)
            break;
        m_savedDevices.append(device);
    }
    // Written after the devices: the modem they were read from. Older states end before it.
    if (!stream->atEnd()) {
        InsteonAddress from;
        *stream >> from;
        if (stream->status() == QDataStream::Ok)
            m_tableAddress = from;
    }
}

QByteArray PLM::storedState() const
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    // Devices stored the last time that the modem's table has not given back yet stay stored:
    // a state saved while a busy modem is still read must not forget them.
    QList<InsteonDevicePtr> devices = m_devices;
    for (const InsteonDevicePtr& stored : m_savedDevices)
        if (!device(stored->address()))
            devices.append(stored);
    *stream << qint64(StateVersion) << qint64(devices.size());
    for (const InsteonDevicePtr& each : qAsConst(devices))
        *stream << *each;
    if (m_tableAddress != InsteonAddress())
        *stream << m_tableAddress;
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Connection

void PLM::stop()
{
    m_stopping = true;
    m_link.stop();
    clearSessions();
}

void PLM::clearSessions()
{
    // Cancelled transactions call back with no answer: that is no news about the modem.
    m_clearing = true;
    ++m_sessionGeneration;
    m_deviceSession.clear();
    m_modemSession.clear();
    m_clearing = false;
}

void PLM::setPortname(const QString& portname)
{
    if (portname == m_link.portname())
        return;
    m_link.setPortname(portname);
    emit portnameChanged();
}

void PLM::init()
{
    m_stopping = false;
    m_link.open();
}

// What belonged to the earlier line goes before each new attempt.
void PLM::onLinkOpening()
{
    m_echoTimer.stop();
    m_echoPending = false;
    ++m_infoGeneration;
    m_quietTimer.stop();
    clearSessions();
}

void PLM::onLinkConnected()
{
    // A modem that was away has lost its power or its line: it is not linking now, whatever
    // the state was before.
    m_allLinking = false;
    m_lineLost = false;
    m_reach.resetRetry();
    onTransportConnected();
    emit isConnectedChanged(true);
    startSequence();
}

void PLM::receiveBytes(const QByteArray& bytes)
{
    m_buffer.append(bytes);
    while (IIMCommandPtr command = IIMCommand::factory(m_buffer, false, awaitedEcho()))
        deliver(command);
    // Every new byte restarts the wait: only a pause after the last one says the answer ended,
    // or that what is left is the remnant of a cut message.
    if (!m_buffer.isEmpty())
        m_quietTimer.start(LinkmodemTimings::current().lineQuietMs);
    else
        m_quietTimer.stop();
}

void PLM::onLineQuiet()
{
    while (IIMCommandPtr command = IIMCommand::factory(m_buffer, true, awaitedEcho()))
        deliver(command);
}

QByteArray PLM::awaitedEcho() const
{
    // Only an echo that repeats the command and adds ACK or NAK can be recognised by its bytes.
    if (!m_echoPending || IIMCommand::answerLength(m_echoBytes) != m_echoBytes.size() + 1)
        return QByteArray();
    return m_echoBytes;
}

void PLM::deliver(IIMCommandPtr command)
{
    // Host commands have codes from 0x60 on: a frame with such a code is always an echo.
    const bool echo = command->code() >= 0x60;
    if (echo || command->code() == NAK::Code) {
        if (echo && !m_echoPending) {
            qCDebug(lcLinkmodem) << "PLM::receiveBytes / repeated echo ignored:" << int(command->code());
            return;
        }
        m_echoPending = false;
        m_echoTimer.stop();
    }
    emit receiveCommand(command);
}

void PLM::onEchoMissing()
{
    m_echoPending = false;
    // A modem already in fault is asked again by the info query, which tells its own answer, as
    // it does for its own silence.
    if (m_stopping || !m_link.isOpen() || m_reach.isFailing() || m_echoCode == GetIMInfo::Code)
        return;
    m_portAway = false;
    unreachable(QStringLiteral("PLM::transmitCommand"), tr("no answer from the modem on %1").arg(portname()));
    clearSessions();
    m_buffer.clear();
    m_quietTimer.stop();
    // The line stays: its listeners come back, and the modem is asked until it answers.
    onTransportConnected();
    retryInfoQuery();
}

void PLM::retryInfoQuery()
{
    const int wait = m_reach.nextRetryMs();
    const quint64 generation = ++m_infoGeneration;
    qCDebug(lcLinkmodem) << "PLM::initialize / asking the modem again in" << wait << "ms";
    QPointer<PLM> self(this);
    Nortavex::SingleShot::singleShot(
        wait,
        [self, generation]() {
            if (self && generation == self->m_infoGeneration && self->m_link.isOpen())
                self->initialize(1);
        },
        this);
}

void PLM::unreachable(const QString& method, const QString& reason)
{
    if (!m_reach.fail(method + QStringLiteral(" / ") + reason, m_host, QStringLiteral("Insteon")))
        return;
    qCWarning(lcLinkmodem).noquote() << method << "/" << reason;
    m_faultText = reason;
    updateHardwareError(reason);
    transmitState();
}

void PLM::reachable(bool said)
{
    const QString text = tr("the modem on %1 answers again").arg(portname());
    if (!m_reach.recover(
            said ? m_host : nullptr, QStringLiteral("Insteon"), QStringLiteral("PLM::initialize / ") + text))
        return;
    qCDebug(lcLinkmodem).noquote() << "PLM::initialize /" << text;
    m_faultText.clear();
    updateHardwareError(m_otherModemText);
    transmitState();
}

void PLM::updateHardwareError(const QString& reason)
{
    const bool error = m_reach.isFailing() || m_otherModem;
    if (error == m_errorShown)
        return;
    m_errorShown = error;
    emit hardwareErrorChanged(error, error ? reason : QString());
}

void PLM::warn(const QString& text)
{
    qCWarning(lcLinkmodem).noquote() << text;
    if (m_host)
        m_host->log(IZandor6::Warning, QStringLiteral("Insteon"), text, QString(), 0);
}

void PLM::checkModemIdentity(const InsteonAddress& address)
{
    // A state of an older version does not name the modem: the first one seen is the user's.
    if (m_tableAddress == InsteonAddress())
        m_tableAddress = address;
    const bool other = address != m_tableAddress;
    if (other == m_otherModem)
        return;
    m_otherModem = other;
    if (other) {
        m_otherModemText = tr("the modem on %1 is another modem (%2) than the one the devices were read "
                              "from (%3): every device is kept, and nothing is removed until its link table "
                              "is adopted in the modem dialog")
                               .arg(portname(), address.toString(), m_tableAddress.toString());
        warn(QStringLiteral("PLM::initialize / ") + m_otherModemText);
        updateHardwareError(m_otherModemText);
    } else {
        m_otherModemText.clear();
        const QString text = QStringLiteral(
            "PLM::initialize / the modem on %1 (%2) is again the one the devices were read from")
                                 .arg(portname(), address.toString());
        qCDebug(lcLinkmodem).noquote() << text;
        // Things are as they should be again: told as a recovery, not as a warning.
        if (m_host)
            m_host->log(IZandor6::Message, QStringLiteral("Insteon"), text, QString(), 0);
        updateHardwareError(m_faultText);
    }
    transmitState();
}

void PLM::adoptLinkTable()
{
    if (!m_otherModem && m_tableAddress == m_address)
        return;
    warn(QStringLiteral(
        "PLM::adoptLinkTable / the link table of the modem %1 on %2 is adopted: devices not in "
        "it are removed")
             .arg(m_address.toString(), portname()));
    m_tableAddress = m_address;
    m_otherModem = false;
    m_otherModemText.clear();
    updateHardwareError(m_faultText);
    m_adopting = true;
    startSequence();
}

void PLM::keepKnown(const QList<InsteonAddress>& addresses)
{
    for (const InsteonAddress& address : addresses) {
        if (address == InsteonAddress() || knownDevice(address))
            continue;
        m_savedDevices.append(InsteonDevicePtr::create(address));
    }
}

InsteonDevicePtr PLM::knownDevice(const InsteonAddress& address) const
{
    if (InsteonDevicePtr found = device(address))
        return found;
    for (const InsteonDevicePtr& candidate : m_savedDevices) {
        if (candidate->address() == address)
            return candidate;
    }
    return InsteonDevicePtr();
}

void PLM::reachNow()
{
    if (m_stopping || m_link.isOpen() || !m_link.hasTransport()
        || portname().startsWith(QStringLiteral("tcp://")))
        return;
    m_link.open();
}

QString PLM::modemFault() const
{
    // A port that could not be opened and now is: the command waits for the modem's answer.
    if (m_reach.isFailing() && !(m_link.isOpen() && m_portAway))
        return m_faultText;
    if (m_otherModem)
        return m_otherModemText;
    if (!m_link.isOpen())
        return tr("the modem on %1 is not connected").arg(portname());
    return QString();
}

PLM::CommandScope::CommandScope(PLM* plm, const QString& command)
    : m_plm(plm)
    , m_previous(plm ? plm->m_commandContext : QString())
{
    if (m_plm)
        m_plm->m_commandContext = command;
}

PLM::CommandScope::~CommandScope()
{
    if (m_plm)
        m_plm->m_commandContext = m_previous;
}

void PLM::commandFailed(const QString& command, const QString& reason)
{
    const QString text = tr("%1 failed: %2").arg(command, reason);
    qCDebug(lcLinkmodem).noquote() << "InsteonControl::requestValueChange /" << text;
    if (m_host)
        m_host->log(IZandor6::Error, QStringLiteral("Insteon"),
            QStringLiteral("InsteonControl::requestValueChange / ") + text, QString(), 0);
}

void PLM::exchangeFailed(const InsteonAddress& to, const QString& command)
{
    if (m_stopping)
        return;
    QString reason = modemFault();
    if (reason.isEmpty() && m_clearing)
        reason = tr("the line to the modem on %1 was closed").arg(portname());
    if (reason.isEmpty()) {
        reason = tr("device %1 does not answer").arg(to.toString());
        if (InsteonDevicePtr silent = device(to)) {
            if (auto* minder = silent->findChild<InsteonNodeMinder*>(QString(), Qt::FindDirectChildrenOnly))
                minder->exchangeFailed();
        }
    }
    if (!command.isEmpty())
        commandFailed(command, reason);
}

void PLM::onTransportConnected()
{
    QPointer<PLM> self(this);
    auto toDeviceSession = [self](IIMCommandPtr command) {
        if (self)
            self->m_deviceSession.receiveCommand(command);
        return false;
    };
    m_modemSession.listen(IMCommandTransaction::makePtr(
        new GenericListenTransaction(CodeExtendedReceived, toDeviceSession, nullptr)));
    m_modemSession.listen(IMCommandTransaction::makePtr(
        new GenericListenTransaction(CodeStandardReceived, toDeviceSession, nullptr)));

    auto* listener = new InsteonListener(nullptr);
    connect(listener, &InsteonListener::commandReceived, this, &PLM::commandReceived);
    m_deviceSession.listen(ICommandTransaction::makePtr(listener));

    m_modemSession.listen(IMCommandTransaction::makePtr(new GenericListenTransaction(
        CodeCancelLinking,
        [self](IIMCommandPtr command) {
            // A refused cancel (a busy modem) leaves the modem in linking mode.
            auto echo = qSharedPointerDynamicCast<NakAck>(command);
            if (self && echo && echo->ack()) {
                self->m_allLinking = false;
                self->transmitState();
            }
            return false;
        },
        nullptr)));
    m_modemSession.listen(IMCommandTransaction::makePtr(new GenericListenTransaction(
        CodeLinkingCompleted,
        [self](IIMCommandPtr command) {
            if (self) {
                // What the modem reports linked or unlinked is evidence a busy read cannot undo.
                if (auto completed = qSharedPointerDynamicCast<AllLinkingCompleted>(command)) {
                    const InsteonAddress address = completed->address();
                    self->m_proxyServer->sendStatus(STATUS_SUCCESS,
                        completed->linkCode() == 0xFF
                            ? tr("Link of device %1 in group %2 deleted, reinitializing PLM")
                                  .arg(address.toString())
                                  .arg(completed->group())
                            : tr("Linking completed with device %1 in group %2, reinitializing PLM")
                                  .arg(address.toString())
                                  .arg(completed->group()));
                    QList<InsteonAddress>& list
                        = completed->linkCode() == 0xFF ? self->m_unlinked : self->m_linked;
                    if (!list.contains(address))
                        list.append(address);
                }
                self->m_allLinking = false;
                self->transmitState();
                self->startSequence();
            }
            return false;
        },
        nullptr)));
}

void PLM::transmitCommand(IIMCommandPtr command)
{
    if (!m_link.hasTransport()) {
        qCDebug(lcLinkmodem) << "PLM::transmitCommand / without a ComDevice.";
        return;
    }
    // A line that went away takes nothing; the transaction fails by its own time-out.
    if (!m_link.isOpen()) {
        qCDebug(lcLinkmodem) << "PLM::transmitCommand / the line is not open.";
        return;
    }
    if (!command)
        return;
    const QByteArray bytes = command->toByteArray();
    qCDebug(lcLinkmodemFrames).noquote() << "PLM::transmitCommand / " << QString::fromLatin1(bytes.toHex());
    m_link.write(bytes);
    const LinkmodemTimings& timings = LinkmodemTimings::current();
    // Counted from the first command the modem left unanswered, not from its resends.
    const bool waiting = m_echoPending && m_echoTimer.isActive();
    m_echoPending = true;
    m_echoCode = command->code();
    m_echoBytes = bytes;
    // A factory reset echoes when it is done; every other command at once. The modem is blamed
    // before the command's own wait ends, so that no resend goes out behind the failure told.
    const int wait
        = command->code() == 0x67 ? timings.resetReplyMs : qMax(timings.modemReplyMs, timings.modemCommandMs);
    if (!waiting)
        m_echoTimer.start(qMax(1, wait * 3 / 4));
}

// ---------------------------------------------------------------------------------------------
// State, statistics and counters

void PLM::transmitState()
{
    m_proxyServer->transmitState();
}

void PLM::transmitStateNow()
{
    m_proxyServer->transmitStateNow();
}

void PLM::transmitStats()
{
    m_proxyServer->transmitStats();
}

void PLM::receivePlmMessage(QByteArray plmMessage)
{
    m_proxyServer->receivePlmMessage(plmMessage);
}

void PLM::onNodeInitialized(InsteonDevicePtr)
{
    transmitState();
}

void PLM::onNodeFailed(InsteonDevicePtr) { }

void PLM::onTransmitCounter(InsteonAddress address)
{
    if (InsteonDevicePtr found = device(address))
        found->incrementTransmitCount();
}

void PLM::onReceiveCounter(InsteonAddress address)
{
    const bool refused = m_refusalPending && m_refusalFrom == address;
    m_refusalPending = false;
    if (InsteonDevicePtr found = device(address)) {
        found->incrementReceiveCount();
        // Whatever the device sends says that it is there; a NAK says that it refuses.
        if (auto* minder = found->findChild<InsteonNodeMinder*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (refused)
                minder->refused();
            else
                minder->answered();
        }
    }
}

void PLM::onDurationCounter(InsteonAddress address, int ms)
{
    if (InsteonDevicePtr found = device(address))
        found->addDuration(ms);
}

InsteonDevicePtr PLM::device(const InsteonAddress& address) const
{
    for (const InsteonDevicePtr& candidate : m_devices) {
        if (candidate->address() == address)
            return candidate;
    }
    return InsteonDevicePtr();
}

void PLM::setControlValue(quint64 deviceId, quint64 controlId, const QString& value, const QString& sender)
{
    qCDebug(lcLinkmodem) << "PLM::setControlValue / " << deviceId << controlId << value << sender;
    emit setControlValueSignal(deviceId, controlId, value, sender);
}

void PLM::setDeviceStatus(quint64 deviceId, Nortavex::Device::Status status)
{
    emit setDeviceStatusSignal(deviceId, status);
}

quint16 PLM::crc16_ibm(quint16 crc, quint8 byte)
{
    for (int bit = 0; bit < 8; ++bit) {
        const int feedback = ((byte >> bit) & 1) ^ ((crc >> 15) & 1) ^ ((crc >> 14) & 1) ^ ((crc >> 12) & 1)
            ^ ((crc >> 3) & 1);
        crc = quint16((crc << 1) | feedback);
    }
    return crc;
}

// ---------------------------------------------------------------------------------------------
// Start-up sequence and modem link table

void PLM::startSequence()
{
    initialize(1);
}

QString PLM::profileName(InsteonDevicePtr device) const
{
    return m_intelligence ? m_intelligence->name(device) : QString();
}

void PLM::initialize(int step)
{
    QPointer<PLM> self(this);
    switch (step) {
    case 0:
    case 1: {
        sendModemCommand(
            new GetIMInfo, 2, LinkmodemTimings::current().modemCommandMs, [self](IIMCommandPtr reply) {
                if (self->m_clearing)
                    return;
                auto info = qSharedPointerDynamicCast<GetIMInfo>(reply);
                // A refused query carries no identity. The modem is asked again on the same
                // line: it refuses while busy, and a port without a modem is not helped by
                // reopening it.
                if (!info || !info->ack()) {
                    if (!info)
                        self->m_portAway = false;
                    if (!info)
                        self->unreachable(QStringLiteral("PLM::initialize"),
                            tr("no answer from the modem on %1").arg(self->portname()));
                    emit self->initialized(false);
                    self->retryInfoQuery();
                    return;
                }
                // When the modem that answers is another one than before (or the user's again),
                // the row of that change says it; an "answers again" beside it would be a second
                // row for one change.
                const InsteonAddress table = self->m_tableAddress;
                const bool identityChanges
                    = table != InsteonAddress() && (info->address() != table) != self->m_otherModem;
                self->reachable(!identityChanges);
                qCDebug(lcLinkmodem) << "PLM::init / " << int(info->firmware()) << info->address().toString();
                self->m_address = info->address();
                self->m_firmware = info->firmware();
                self->m_deviceCat = info->deviceCat();
                self->m_deviceSubCat = info->deviceSubCat();
                InsteonDevicePtr modem = InsteonDevicePtr::create(InsteonAddress());
                modem->setCategory(info->deviceCat(), info->deviceSubCat());
                self->m_hardwareName = self->profileName(modem);
                self->checkModemIdentity(info->address());
                self->initialize(2);
            });
        break;
    }
    case 2:
        readLinkTable(
            [self](bool ok, bool whole, QList<AllLinkRecordPtr> records) {
                if (!self || self->m_clearing)
                    return;
                qCDebug(lcLinkmodem) << "PLM::initialize / " << records;
                if (!ok) {
                    emit self->initialized(false);
                    self->m_link.close();
                    return;
                }
                if (self->m_otherModem) {
                    // Shown in the modem dialog for the user to judge; the devices stay as they are.
                    self->m_allLinks = records;
                    self->m_linkTableWhole = false;
                    for (const InsteonDevicePtr& stored : qAsConst(self->m_savedDevices)) {
                        if (!self->device(stored->address()))
                            self->m_devices.append(stored);
                    }
                    self->m_savedDevices.clear();
                    self->initialize(4);
                    return;
                }
                self->onLinkTableRead(whole, records);
                self->initialize(3);
            },
            knownAddresses());
        break;
    case 3:
        // Without a profile bridge (no back end around it) nothing can judge a device.
        if (m_intelligence) {
            const QList<InsteonDevicePtr> devices = m_devices;
            for (const InsteonDevicePtr& device : devices)
                InsteonNodeMinder::mind(this, m_intelligence.data(), device);
        }
        initialize(4);
        break;
    case 4:
        emit initialized(true);
        transmitState();
        break;
    default:
        break;
    }
}

QList<InsteonAddress> PLM::knownAddresses() const
{
    QList<InsteonAddress> known;
    for (const InsteonDevicePtr& device : m_devices + m_savedDevices)
        known.append(device->address());
    return known;
}

void PLM::readLinkTable(TableCallback then, QList<InsteonAddress> known)
{
    ModemTableRead::read(&m_modemSession, this, known, then);
}

void PLM::onLinkTableRead(bool whole, const QList<AllLinkRecordPtr>& records)
{
    const bool adopting = m_adopting;
    m_adopting = false;
    const QList<InsteonAddress> unlinked = m_unlinked;
    m_unlinked.clear();
    QList<InsteonAddress> linked = m_linked;
    m_linked.clear();
    const QList<AllLinkRecordPtr> previousLinks = m_allLinks;
    QList<InsteonDevicePtr> old = m_devices;
    const auto keep = [this](const InsteonDevicePtr& device) {
        device->setInitialized(false);
        m_devices.append(device);
    };
    QList<InsteonDevicePtr> saved = m_savedDevices;
    const auto add = [this, &old, &saved, &keep](const InsteonAddress& address) {
        if (address == m_address)
            return;
        if (InsteonDevicePtr existing = device(address)) {
            old.removeOne(existing);
            return;
        }
        InsteonDevicePtr added;
        for (const InsteonDevicePtr& candidate : qAsConst(saved)) {
            if (candidate->address() == address) {
                added = candidate;
                break;
            }
        }
        if (added)
            saved.removeOne(added);
        else
            added = InsteonDevicePtr::create(address);
        keep(added);
    };
    for (const AllLinkRecordPtr& record : records) {
        const InsteonAddress address = *record->address();
        add(address);
        linked.removeAll(address);
    }
    // The modem said it linked these; a busy read that missed them does not undo that.
    for (const InsteonAddress& address : qAsConst(linked))
        add(address);
    m_savedDevices.clear();

    // A device the user has leaves only on positive evidence: its records deleted by us, an
    // unlink at the modem, or the user's word. Bytes that mean both "busy" and "end" prove no end.
    QStringList missing;
    for (const InsteonDevicePtr& stored : qAsConst(saved)) {
        if (device(stored->address()))
            continue;
        if (adopting || unlinked.contains(stored->address()))
            continue;
        keep(stored);
        missing << stored->addressText();
    }
    QList<AllLinkRecordPtr> links = records;
    for (const InsteonDevicePtr& gone : qAsConst(old)) {
        if (adopting || unlinked.contains(gone->address())) {
            qCDebug(lcLinkmodem) << "PLM::Initialize / removing device at address: " << gone->addressText();
            warn(QStringLiteral(
                "PLM::initialize / removing device %1: %2 (%3 records read from the modem on %4)")
                     .arg(gone->addressText(),
                         adopting ? QStringLiteral("it is not in the adopted link table")
                                  : QStringLiteral("its link with the modem was deleted"))
                     .arg(records.size())
                     .arg(portname()));
            m_devices.removeOne(gone);
            continue;
        }
        missing << gone->addressText();
        // Its records of the earlier read stay known, so that a scene still reaches it.
        for (const AllLinkRecordPtr& record : previousLinks) {
            if (*record->address() == gone->address())
                links.append(record);
        }
    }
    m_allLinks = links;
    m_linkTableWhole = whole && missing.isEmpty();
    // Told once per change: a read that falls short, and the next read that is whole again.
    if (m_linkTableWhole) {
        if (!m_missingTold.isEmpty() || m_shortReadTold) {
            const QString text
                = QStringLiteral("PLM::initialize / the link table of the modem on %1 was read whole again")
                      .arg(portname());
            qCDebug(lcLinkmodem).noquote() << text;
            if (m_host)
                m_host->log(IZandor6::Message, QStringLiteral("Insteon"), text, QString(), 0);
        }
        m_missingTold.clear();
        m_shortReadTold = false;
    } else if (!missing.isEmpty()) {
        if (missing != m_missingTold)
            warn(
                QStringLiteral("PLM::initialize / the link table of the modem on %1 could not be read whole: "
                               "device(s) %2 not in it (the modem may have been busy); no device is removed")
                    .arg(portname(), missing.join(QStringLiteral(", "))));
        m_missingTold = missing;
        m_shortReadTold = false;
    } else {
        if (!m_shortReadTold)
            warn(QStringLiteral("PLM::initialize / the link table of the modem on %1 could not be read whole "
                                "(the modem was busy); no device is removed")
                     .arg(portname()));
        m_shortReadTold = true;
        m_missingTold.clear();
    }
}

void PLM::afterBusyPause(std::function<void()> step, std::function<void()> dropped)
{
    QPointer<PLM> self(this);
    const quint64 generation = m_sessionGeneration;
    Nortavex::SingleShot::singleShot(
        LinkmodemTimings::current().modemBusyPauseMs,
        [self, generation, step, dropped]() {
            if (!self)
                return;
            if (generation == self->m_sessionGeneration)
                step();
            else
                dropped();
        },
        this);
}

void PLM::sendModemCommand(
    IIMCommand* command, int retries, int timeoutMs, std::function<void(IIMCommandPtr reply)> then)
{
    QPointer<PLM> self(this);
    auto* transaction = new GenericTransaction(
        command,
        [self, then](IIMCommandPtr reply) {
            if (self)
                then(reply);
        },
        this, -1, retries, timeoutMs);
    m_modemSession.send(IMCommandTransaction::makePtr(transaction));
}

template <class Reply>
void PLM::sendAckedCommand(
    IIMCommand* command, int retries, int timeoutMs, const char* name, std::function<void(ModemAnswer)> then)
{
    const QByteArray operation(name);
    sendModemCommand(command, retries, timeoutMs, [operation, then](IIMCommandPtr reply) {
        auto echo = qSharedPointerDynamicCast<Reply>(reply);
        if (!echo) {
            qCDebug(lcLinkmodem) << QByteArray(operation + " failed.").constData();
            then(ModemAnswer::None);
            return;
        }
        qCDebug(lcLinkmodem) << QByteArray(operation + " / ").constData() << echo->ack();
        then(echo->ack() ? ModemAnswer::Ack : ModemAnswer::Nak);
    });
}

template <class Reply>
void PLM::sendUntilTaken(
    std::function<IIMCommand*()> make, const char* name, std::function<void(ModemAnswer)> then, int refusals)
{
    QPointer<PLM> self(this);
    const QByteArray operation(name);
    sendAckedCommand<Reply>(make(), 2, LinkmodemTimings::current().modemCommandMs, name,
        [self, make, operation, then, refusals](ModemAnswer answer) {
            if (!self)
                return;
            if (answer != ModemAnswer::Nak || refusals >= LinkmodemTimings::current().modemBusyTries) {
                then(answer);
                return;
            }
            qCDebug(lcLinkmodem) << QByteArray(operation + " / modem not ready, sending again in").constData()
                                 << LinkmodemTimings::current().modemBusyPauseMs << "ms";
            self->afterBusyPause(
                [self, make, operation, then, refusals]() {
                    self->sendUntilTaken<Reply>(make, operation.constData(), then, refusals + 1);
                },
                [then]() { then(ModemAnswer::None); });
        });
}

void PLM::startAllLink(int code, int group, std::function<void(bool)> callback)
{
    orNothing(callback);
    auto make = [code, group]() {
        auto* command = new StartAllLinking;
        command->setCode(uchar(code));
        command->setGroup(uchar(group));
        return static_cast<IIMCommand*>(command);
    };
    QPointer<PLM> self(this);
    sendUntilTaken<StartAllLinking>(make, "PLM::startAllLink", [self, callback](ModemAnswer answer) {
        if (self && answer == ModemAnswer::Ack) {
            self->m_allLinking = true;
            self->transmitState();
        }
        callback(answer == ModemAnswer::Ack);
    });
}

void PLM::cancelAllLink(std::function<void(bool)> callback)
{
    orNothing(callback);
    QPointer<PLM> self(this);
    sendUntilTaken<NakAck>([]() { return static_cast<IIMCommand*>(new CancelAllLinking); },
        "PLM::CancelAllLinking",
        [self, callback](ModemAnswer answer) {
            if (self && answer == ModemAnswer::Ack) {
                self->m_allLinking = false;
                self->transmitState();
            }
            // Refused or unanswered: the modem is still in linking mode, and so is the state.
            callback(answer == ModemAnswer::Ack);
        });
}

void PLM::resetIM()
{
    sendAckedCommand<NakAck>(
        new ResetIM, 1, LinkmodemTimings::current().resetReplyMs, "PLM::reset", [this](ModemAnswer answer) {
            if (answer == ModemAnswer::Ack) {
                // The reset erased the modem's table by our hand: the devices go with it.
                for (const InsteonDevicePtr& device : qAsConst(m_devices))
                    m_unlinked.append(device->address());
                startSequence();
            }
        });
}

void PLM::updateOrAddIMAllLink(AllLinkRecordPtr record, std::function<void(bool)> callback)
{
    orNothing(callback);
    auto make = [record]() {
        auto* command = new ManageAllLinkRecords;
        command->setControlCode(record->isController() ? ManageAllLinkRecords::AddOrModifyController
                                                       : ManageAllLinkRecords::AddOrModifyResponder);
        command->setFlags(record->flags());
        command->setGroup(record->group());
        command->setAddress(*record->address());
        command->setLinkData1(record->linkData1());
        command->setLinkData2(record->linkData2());
        command->setLinkData3(record->linkData3());
        return static_cast<IIMCommand*>(command);
    };
    // Writing the same record again changes nothing, so a busy modem's refusal is sent again.
    sendUntilTaken<ManageAllLinkRecords>(make, "PLM::updateOrAddIMAllLink",
        [callback](ModemAnswer answer) { callback(answer == ModemAnswer::Ack); });
}

void PLM::updateIMAllLinks(QList<AllLinkRecordPtr> records, std::function<void(bool)> callback, int index)
{
    orNothing(callback);
    if (index < records.size()) {
        QPointer<PLM> self(this);
        updateOrAddIMAllLink(records.at(index), [self, records, callback, index](bool ok) {
            if (!self)
                return;
            if (ok) {
                self->updateIMAllLinks(records, callback, index + 1);
            } else {
                callback(false);
            }
        });
        return;
    }
    callback(true);
    startSequence();
}

void PLM::deleteIMAllLinkRecord(
    InsteonAddress address, quint8 group, bool isController, std::function<void(bool)> callback)
{
    orNothing(callback);
    deleteIMAllLinkRecords(address, group, isController, callback, 0);
}

void PLM::deleteIMAllLinkRecords(
    InsteonAddress address, quint8 group, bool isController, std::function<void(bool)> callback, int refusals)
{
    auto* command = new ManageAllLinkRecords;
    command->setControlCode(ManageAllLinkRecords::DeleteFirstFound);
    command->setGroup(group);
    command->setAddress(address);
    QPointer<PLM> self(this);
    sendAckedCommand<ManageAllLinkRecords>(command, 2, LinkmodemTimings::current().modemCommandMs,
        "PLM::deleteIMAllLinkRecord",
        [self, address, group, isController, callback, refusals](ModemAnswer answer) {
            if (!self || answer == ModemAnswer::None) {
                callback(false);
                return;
            }
            if (answer == ModemAnswer::Ack) {
                // One record gone; the next delete is a command of its own.
                self->deleteIMAllLinkRecords(address, group, isController, callback, 0);
                return;
            }
            // NAK says "no such record" and also "not ready": the table read back tells which.
            // The device may well be gone from it now, which is no reason to ask longer.
            QList<InsteonAddress> known = self->knownAddresses();
            known.removeAll(address);
            self->readLinkTable(
                [self, address, group, isController, callback, refusals](
                    bool ok, bool whole, QList<AllLinkRecordPtr> records) {
                    if (!self)
                        return;
                    if (!ok || !whole) {
                        qCDebug(lcLinkmodem)
                            << "PLM::deleteIMAllLinkRecord / the link table could not be read back";
                        callback(false);
                        return;
                    }
                    bool left = false;
                    for (const AllLinkRecordPtr& record : qAsConst(records))
                        left = left || (*record->address() == address && record->group() == group);
                    if (left) {
                        if (refusals >= LinkmodemTimings::current().modemBusyTries) {
                            qCDebug(lcLinkmodem)
                                << "PLM::deleteIMAllLinkRecord / the modem would not delete the record";
                            callback(false);
                            return;
                        }
                        self->afterBusyPause(
                            [self, address, group, isController, callback, refusals]() {
                                self->deleteIMAllLinkRecords(
                                    address, group, isController, callback, refusals + 1);
                            },
                            [callback]() { callback(false); });
                        return;
                    }
                    // Every record of this address and group is gone now, of both roles: the records
                    // of the other role are written back from the table of the last start-up.
                    QList<AllLinkRecordPtr> restore;
                    for (const AllLinkRecordPtr& record : qAsConst(self->m_allLinks)) {
                        if (*record->address() == address && record->group() == group
                            && record->isController() != isController)
                            restore.append(record);
                    }
                    // Its last record gone by our hand: the device leaves at the next read.
                    bool linkedStill = !restore.isEmpty();
                    for (const AllLinkRecordPtr& record : qAsConst(records))
                        linkedStill = linkedStill || *record->address() == address;
                    if (!linkedStill && !self->m_unlinked.contains(address))
                        self->m_unlinked.append(address);
                    self->updateIMAllLinks(restore, callback, 0);
                },
                known);
        });
}

void PLM::allLink(quint8 command, quint8 group, std::function<void(bool)> callback)
{
    orNothing(callback);
    QList<InsteonAddress> addresses;
    for (const AllLinkRecordPtr& record : qAsConst(m_allLinks)) {
        // One clean-up per device, whatever number of records it has in the group.
        if (record->group() == group && !addresses.contains(*record->address())
            && *record->address() != m_address)
            addresses.append(*record->address());
    }
    if (addresses.isEmpty()) {
        // No member to reach: nothing is sent, and the answer is given once.
        qCDebug(lcLinkmodem) << "PLM::allLink / no all link records for that group.";
        callback(false);
        return;
    }
    InsteonCommand broadcast;
    broadcast.toAddress() = InsteonAddress(0, 0, group);
    broadcast.setFlags(3, 3, false, false, true, true);
    broadcast.setCommand1(command);
    broadcast.setCommand2(0);
    QPointer<PLM> self(this);
    auto* transaction
        = new SendAndForgetCommand(broadcast, [self, command, group, addresses, callback](bool ok) {
              if (!self)
                  return;
              if (!ok) {
                  callback(false);
                  return;
              }
              self->allLinkCleanup(command, group, addresses, 0, callback);
          });
    m_deviceSession.send(ICommandTransaction::makePtr(transaction));
}

void PLM::allLinkCleanup(quint8 command, quint8 group, QList<InsteonAddress> addresses, int index,
    std::function<void(bool)> callback)
{
    orNothing(callback);
    if (index >= addresses.size()) {
        // The members changed with the scene: their controls are read anew.
        for (const InsteonAddress& address : addresses) {
            if (InsteonDevicePtr member = device(address)) {
                if (member->isInitialized())
                    emit sceneMemberChanged(member);
            }
        }
        callback(true);
        return;
    }
    InsteonCommand cleanup;
    cleanup.toAddress() = addresses.at(index);
    cleanup.setFlags(3, 3, false, false, true, false);
    cleanup.setCommand1(command);
    cleanup.setCommand2(group);
    QPointer<PLM> self(this);
    sendInsteonCommand(
        cleanup, [self, command, group, addresses, index, callback](bool ok, const InsteonCommand& message) {
            if (!ok) {
                callback(false);
                return DONE;
            }
            if (message.command1() == command && message.command2() == group
                && message.fromAddress() == addresses.at(index)) {
                if (self)
                    self->allLinkCleanup(command, group, addresses, index + 1, callback);
                return DONE;
            }
            return WAIT;
        });
}

// ---------------------------------------------------------------------------------------------
// Device queries

void PLM::sendInsteonCommand(const InsteonCommand& message, GenericICommandTransaction::Callback callback)
{
    const QString command = m_commandContext;
    const QString fault = modemFault();
    if (!fault.isEmpty()) {
        // Nothing can reach the modem: the sender hears so at once, not after every try timed out.
        qCDebug(lcLinkmodem).noquote()
            << "PLM::sendInsteonCommand / not sent to" << message.toAddress().toString() << ":" << fault;
        if (!command.isEmpty())
            commandFailed(command, fault);
        QTimer::singleShot(0, this, [callback]() {
            if (callback)
                callback(false, InsteonCommand());
        });
        return;
    }
    if (!callback) {
        m_deviceSession.send(
            ICommandTransaction::makePtr(new GenericICommandTransaction(message, callback, 2)));
        return;
    }
    QPointer<PLM> self(this);
    const InsteonAddress to = message.toAddress();
    const bool direct = !message.isBroadcast();
    auto told = [self, callback, command, to, direct](bool ok, const InsteonCommand& reply) {
        const GenericCommandReturn result = callback(ok, reply);
        if (!ok && self && direct)
            self->exchangeFailed(to, command);
        return result;
    };
    m_deviceSession.send(ICommandTransaction::makePtr(new GenericICommandTransaction(message, told, 2)));
}

void PLM::ping(const InsteonAddress& address, std::function<void(bool, IInsteonStateChange*)> callback)
{
    orNothing(callback);
    qCDebug(lcLinkmodem) << "PING " << address.toString();
    QPointer<PLM> self(this);
    sendInsteonCommand(InsteonCommand::direct(address, 0x0F),
        [self, address, callback](bool ok, const InsteonCommand& message) {
            qCDebug(lcLinkmodem) << "PLM::ping " << ok << message.toString();
            IInsteonStateChange* change = self.data();
            if (!ok) {
                callback(false, change);
                return DONE;
            }
            if (message.fromAddress() == address && message.command1() == 0x0F && message.isAck()) {
                callback(true, change);
                return DONE;
            }
            if (refusedBy(message, address, 0x0F)) {
                callback(false, change);
                return DONE;
            }
            return WAIT;
        });
}

void PLM::idRequest(const InsteonAddress& address,
    std::function<void(bool ok, bool answered, uchar deviceCat, uchar deviceSubCat, uchar firmware)> callback)
{
    orNothing(callback);
    qCDebug(lcLinkmodem) << "idRequest " << address.toString();
    sendInsteonCommand(
        InsteonCommand::direct(address, 0x10), [address, callback](bool ok, const InsteonCommand& message) {
            qCDebug(lcLinkmodem) << "idRequest received / " << ok << message.toString()
                                 << message.isBroadcast();
            if (!ok) {
                callback(false, false, 0, 0, 0);
                return DONE;
            }
            if (message.fromAddress() != address)
                return WAIT;
            if (refusedBy(message, address, 0x10)) {
                callback(false, false, 0, 0, 0);
                return DONE;
            }
            if (message.command1() == 0x10 && message.isAck()) {
                qCDebug(lcLinkmodem) << "idRequest received ACK waiting for broadcast.";
                return WAIT_RESET;
            }
            if ((message.command1() == 0x01 || message.command1() == 0x02) && message.isBroadcast()) {
                const InsteonAddress& identity = message.toAddress();
                callback(true, true, identity.high(), identity.middle(), identity.low());
                return DONE;
            }
            return WAIT;
        });
}

void PLM::getEngine(const InsteonAddress& address, std::function<void(bool, uchar engine)> callback)
{
    orNothing(callback);
    qCDebug(lcLinkmodem) << "getEngine " << address.toString();
    sendInsteonCommand(
        InsteonCommand::direct(address, 0x0D), [address, callback](bool ok, const InsteonCommand& message) {
            if (!ok) {
                callback(false, 0);
                return DONE;
            }
            if (message.fromAddress() == address && message.command1() == 0x0D && message.isAck()) {
                callback(true, uchar(message.command2() + 1));
                return DONE;
            }
            if (refusedBy(message, address, 0x0D)) {
                callback(false, 0);
                return DONE;
            }
            return WAIT;
        });
}

// ---------------------------------------------------------------------------------------------
// Device link databases

void PLM::getAllLinkRecords(InsteonDevicePtr device, std::function<void(bool)> callback)
{
    orNothing(callback);
    m_linkDatabases->read(device, callback);
}

void PLM::getAllLinkRecordsV2(InsteonDevicePtr device, std::function<void(bool)> callback)
{
    orNothing(callback);
    m_linkDatabases->readV2(device, callback);
}

void PLM::updateAllLinkRecords(
    InsteonDevicePtr device, QList<AllLinkRecordPtr> records, std::function<void(bool)> callback)
{
    orNothing(callback);
    m_linkDatabases->write(device, records, callback);
}

void PLM::updateAllLinkRecordsV2Record(
    InsteonDevicePtr device, QList<AllLinkRecordPtr> records, int index, std::function<void(bool)> callback)
{
    orNothing(callback);
    m_linkDatabases->writeV2Record(device, records, index, callback);
}
