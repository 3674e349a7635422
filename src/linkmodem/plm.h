#pragma once

#include "IMCommandTransactions/genericicommandtransaction.h"
#include "IMCommandTransactions/imcommandtransaction.h"
#include "IMCommands/iimcommand.h"
#include "alllinkrecord.h"
#include "icommandsession.h"
#include "imcommandsession.h"
#include "insteonaddress.h"
#include "insteoncommand.h"
#include "insteondevice.h"
#include "insteonintelligence.h"
#include "plmlink.h"
#include "shared/device.h"
#include "shared/failurereport.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QTimer>
#include <functional>

class IZandor6;
class PLM;
class DeviceLinkDatabases;
class PlmProxyServer;

// What the device profiles can change through the controller: control values and status.
class IInsteonStateChange
{
public:
    virtual ~IInsteonStateChange() = default;
    virtual void setControlValue(
        quint64 deviceId, quint64 controlId, const QString& value, const QString& sender)
        = 0;
    virtual void setDeviceStatus(quint64 deviceId, Nortavex::Device::Status status) = 0;
};

// Owns one Insteon modem on a serial port or behind a TCP address: frames the received bytes, runs
// the modem and device-message sessions, keeps the modem's identity, link table and devices, and
// offers the operations on them. Its line is a PlmLink, the front ends' modem proxies are served
// by a PlmProxyServer and the devices' link databases are read and written by DeviceLinkDatabases.
class PLM : public QObject, public IInsteonStateChange
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(QString portname READ portname WRITE setPortname NOTIFY portnameChanged)
public:
    enum StatusMessageIds { STATUS_SUCCESS = 0, STATUS_FAILURE = 2 };
    Q_ENUM(StatusMessageIds)

    // Kinds of the modem messages between the controller and its proxies.
    enum MessageTypes {
        MSG_STATE = 0,
        MSG_STATUS = 1,
        MSG_REQUEST_STATE = 2,
        MSG_RESET_IM = 3,
        MSG_START_ALLLINK = 4,
        MSG_CANCEL_ALLLINK = 5,
        MSG_UPDATE_IM_ALLLINKS = 6,
        MSG_DELETE_IM_ALLLINK = 7,
        MSG_GET_ALDB = 8,
        MSG_UPDATE_ALDBS = 9,
        MSG_SEND_INSTEON = 10,
        MSG_SEND_INSTEON_ANSWER = 11,
        MSG_ALLLINK = 12,
        MSG_ALLLINK_ANSWER = 13,
        MSG_STATS = 14,
        // The user adopts the link table of the modem now on the port (another modem).
        MSG_ADOPT_TABLE = 15
    };

    static const qint64 StateVersion = 260;
    static const quint16 DefaultTcpPort = 9761;

    PLM(IZandor6* host, InsteonIntelligence* intelligence, QByteArray savedState, quint64 id,
        QObject* parent = nullptr);
    ~PLM() override;

    void stop();

    QString portname() const { return m_link.portname(); }
    void setPortname(const QString& portname);
    bool isConnected() const { return m_link.isOpen(); }
    // Why nothing can be sent to the modem now (its port is closed, it was unplugged, it does
    // not answer); empty while it is reachable.
    QString modemFault() const;
    // A serial port that is away is tried now (a command waits for it), not after the wait the
    // port's absence has grown to.
    void reachNow();
    // Whether that was told to the user (a line still being opened is no fault yet).
    bool isModemFaultTold() const { return m_reach.isFailing(); }

    // A user's command being turned into device messages: while a scope lives, every device
    // message sent stands for `command` (a text naming the device, the control and the value),
    // and a message that cannot be delivered is told in the host log under that name, once.
    class CommandScope
    {
    public:
        CommandScope(PLM* plm, const QString& command);
        ~CommandScope();
        CommandScope(const CommandScope&) = delete;
        CommandScope& operator=(const CommandScope&) = delete;

    private:
        PLM* m_plm;
        QString m_previous;
    };
    // One failed command in the host log, with its reason.
    void commandFailed(const QString& command, const QString& reason);

    quint64 id() const { return m_id; }
    IZandor6* host() const { return m_host; }
    InsteonIntelligence* intelligence() const { return m_intelligence.data(); }

    InsteonDevicePtr device(const InsteonAddress& address) const;
    QList<InsteonDevicePtr> devices() const { return m_devices; }
    QList<InsteonDevicePtr> savedDevices() const { return m_savedDevices; }
    QList<AllLinkRecordPtr> allLinks() const { return m_allLinks; }
    InsteonAddress address() const { return m_address; }
    uchar firmware() const { return m_firmware; }
    uchar deviceCat() const { return m_deviceCat; }
    uchar deviceSubCat() const { return m_deviceSubCat; }
    QString hardwareName() const { return m_hardwareName; }
    bool isAllLinking() const { return m_allLinking; }
    // Whether the last link-table read was confirmed by a repeated read; devices are removed
    // only after such a read.
    bool isLinkTableWhole() const { return m_linkTableWhole; }
    // The address of the modem the devices were read from (00.00.00 until one was read).
    InsteonAddress tableAddress() const { return m_tableAddress; }
    // Another modem than that one answers on the port: the devices are kept as they are and
    // nothing is removed until the user adopts the new modem's table (adoptLinkTable).
    bool isOtherModem() const { return m_otherModem; }
    // The user's word: the modem now on the port is theirs; its link table becomes the devices,
    // and a known device that is not in it is removed.
    void adoptLinkTable();
    // Devices the user has (with controls and ids) that the controller may not know yet: they
    // are kept like the devices read before, removed only on positive evidence.
    void keepKnown(const QList<InsteonAddress>& addresses);
    // A device the controller knows: read from the table, or kept from the stored state while
    // the table has not been read yet.
    InsteonDevicePtr knownDevice(const InsteonAddress& address) const;

    IMCommandSession* modemSession() { return &m_modemSession; }
    ICommandSession* deviceSession() { return &m_deviceSession; }

    static quint16 crc16_ibm(quint16 crc, quint8 byte);

    // IInsteonStateChange
    void setControlValue(
        quint64 deviceId, quint64 controlId, const QString& value, const QString& sender) override;
    void setDeviceStatus(quint64 deviceId, Nortavex::Device::Status status) override;

    // Operations on the modem and on the devices behind it.
    void initialize(int step);
    void allLink(quint8 command, quint8 group, std::function<void(bool)> callback);
    // The callbacks tell whether the modem took the command; its linking state is isAllLinking().
    void startAllLink(int code, int group, std::function<void(bool)> callback = {});
    void cancelAllLink(std::function<void(bool)> callback = {});
    void resetIM();
    void deleteIMAllLinkRecord(
        InsteonAddress address, quint8 group, bool isController, std::function<void(bool)> callback);
    void updateOrAddIMAllLink(AllLinkRecordPtr record, std::function<void(bool)> callback);
    void updateIMAllLinks(QList<AllLinkRecordPtr> records, std::function<void(bool)> callback, int index);
    void ping(const InsteonAddress& address, std::function<void(bool, IInsteonStateChange*)> callback);
    void idRequest(const InsteonAddress& address,
        std::function<void(bool ok, bool answered, uchar deviceCat, uchar deviceSubCat, uchar firmware)>
            callback);
    void getEngine(const InsteonAddress& address, std::function<void(bool, uchar engine)> callback);
    void getAllLinkRecords(InsteonDevicePtr device, std::function<void(bool)> callback);
    void getAllLinkRecordsV2(InsteonDevicePtr device, std::function<void(bool)> callback);
    void updateAllLinkRecords(
        InsteonDevicePtr device, QList<AllLinkRecordPtr> records, std::function<void(bool)> callback);
    void updateAllLinkRecordsV2Record(InsteonDevicePtr device, QList<AllLinkRecordPtr> records, int index,
        std::function<void(bool)> callback);
    void sendInsteonCommand(const InsteonCommand& message, GenericICommandTransaction::Callback callback);

signals:
    void isConnectedChanged(bool connected);
    void initialized(bool success);
    void portnameChanged();
    void receiveCommand(IIMCommandPtr command);
    void transmitPlmMessage(quint64 id, QByteArray plmMessage);
    void setControlValueSignal(quint64 deviceId, quint64 controlId, QString value, QString sender);
    void setDeviceStatusSignal(quint64 deviceId, Nortavex::Device::Status status);
    void saveState(QByteArray data);
    void nodeInitialized(InsteonDevicePtr device);
    void nodeFailed(InsteonDevicePtr device);
    // A device's minder found it silent (or refusing), or answering again; once per change.
    void nodeAnsweringChanged(InsteonDevicePtr device, bool answering);
    void commandReceived(InsteonCommand command);
    // A scene reached this member: its values are to be read anew.
    void sceneMemberChanged(InsteonDevicePtr device);
    // The modem cannot be reached (its port cannot be opened, or it does not answer), or can
    // be again; once per change, with the reason.
    void hardwareErrorChanged(bool error, QString reason);

public slots:
    void init();
    // The front ends' side, served by the proxy server.
    void receivePlmMessage(QByteArray plmMessage);
    void transmitState();
    void transmitStats();
    void transmitStateNow();
    // The line's notifications, handled by the link.
    void onSerialError(QSerialPort::SerialPortError se) { m_link.onSerialError(se); }
    void onSocketError(QAbstractSocket::SocketError se) { m_link.onSocketError(se); }
    void onSocketConnected() { m_link.onSocketConnected(); }
    void onClosing() { m_link.onClosing(); }
    void onDataAvailable() { m_link.onDataAvailable(); }
    // The line is up: listens for what the modem and the devices send unasked.
    void onTransportConnected();
    void transmitCommand(IIMCommandPtr command);
    void onNodeInitialized(InsteonDevicePtr device);
    void onNodeFailed(InsteonDevicePtr device);
    void onTransmitCounter(InsteonAddress address);
    void onReceiveCounter(InsteonAddress address);
    void onDurationCounter(InsteonAddress address, int ms);

private:
    void onLinkOpening();
    void onLinkConnected();
    void receiveBytes(const QByteArray& bytes);
    void startSequence();
    // Sends one modem command (its expected answer is its own echo) and calls `then` with the
    // echo, or with null when the modem never answered; nothing is called once this is gone.
    void sendModemCommand(
        IIMCommand* command, int retries, int timeoutMs, std::function<void(IIMCommandPtr reply)> then);
    // How the modem answered a command whose echo carries its ACK or NAK.
    enum class ModemAnswer { None, Nak, Ack };
    // sendModemCommand for such a command, whose echo is a `Reply`: logs "<name> failed." when
    // none came and "<name> / <ack>" when one did, then calls `then` with the answer.
    template <class Reply>
    void sendAckedCommand(IIMCommand* command, int retries, int timeoutMs, const char* name,
        std::function<void(ModemAnswer)> then);
    // sendAckedCommand for a command that is safe to repeat: a refusal (a busy modem answers
    // NAK) is sent again, a fresh command from `make`, after a pause, up to the busy bound;
    // `then` gets Nak only when the modem still refused after that.
    template <class Reply>
    void sendUntilTaken(std::function<IIMCommand*()> make, const char* name,
        std::function<void(ModemAnswer)> then, int refusals = 0);
    // Runs `step` after the modem-busy pause, or `dropped` when the sessions were cleared meanwhile.
    void afterBusyPause(std::function<void()> step, std::function<void()> dropped);
    // Reads the modem's link table as a whole (ModemTableRead).
    typedef std::function<void(bool ok, bool whole, QList<AllLinkRecordPtr> records)> TableCallback;
    void readLinkTable(TableCallback then, QList<InsteonAddress> known);
    QList<InsteonAddress> knownAddresses() const;
    void onLinkTableRead(bool whole, const QList<AllLinkRecordPtr>& records);
    // The modem on the port answered its info query with `address`: the same modem as the one
    // the devices were read from, or another.
    void checkModemIdentity(const InsteonAddress& address);
    // The devices show a hardware error while the modem cannot be reached or is another one.
    void updateHardwareError(const QString& reason);
    void warn(const QString& text);
    void deleteIMAllLinkRecords(InsteonAddress address, quint8 group, bool isController,
        std::function<void(bool)> callback, int refusals);
    QString profileName(InsteonDevicePtr device) const;
    void allLinkCleanup(quint8 command, quint8 group, QList<InsteonAddress> addresses, int index,
        std::function<void(bool)> callback);
    QByteArray storedState() const;
    void readStoredState(const QByteArray& savedState);
    // The bytes have stopped with a query's refusal, the start of its answer or a remnant at the front.
    void onLineQuiet();
    // The frame sent whose echo is due, when its echo is known byte for byte; else empty.
    QByteArray awaitedEcho() const;
    // One command from the modem to the sessions: a repeated echo (nothing of ours waits for
    // one) is dropped, and the echo ends the wait for it.
    void deliver(IIMCommandPtr command);
    // The guide has the modem echo every command: none in its time is the modem's fault. Said
    // once; the waiting commands fail at once with that reason, and nothing of them is sent later.
    void onEchoMissing();
    void clearSessions();
    // A refused or unanswered info query is sent again after a pause that grows with each
    // failure in a row, on the same line.
    void retryInfoQuery();
    // The modem cannot be reached (found so by `method`), or answers again: reported to the
    // host log and to the owner when it changes, not at every attempt.
    void unreachable(const QString& method, const QString& reason);
    // `said`: with its row; without, when another row tells the same change.
    void reachable(bool said = true);
    // A device message to `to` ended without an answer: the command it stood for (if any) is
    // told with the reason; when the modem is fine the device is taken to be silent.
    void exchangeFailed(const InsteonAddress& to, const QString& command);

    quint64 m_id;
    PlmLink m_link;
    QByteArray m_buffer;
    IMCommandSession m_modemSession;
    QList<InsteonDevicePtr> m_devices;
    bool m_allLinking = false;
    ICommandSession m_deviceSession;
    // The bridge belongs to the device collection; a guard, as it may go first at shut-down.
    QPointer<InsteonIntelligence> m_intelligence;
    IZandor6* m_host;
    InsteonAddress m_address;
    uchar m_firmware = 0;
    uchar m_deviceCat = 0;
    uchar m_deviceSubCat = 0;
    QString m_hardwareName;
    QList<AllLinkRecordPtr> m_allLinks;
    QList<InsteonDevicePtr> m_savedDevices;
    DeviceLinkDatabases* m_linkDatabases = nullptr;
    PlmProxyServer* m_proxyServer = nullptr;
    QTimer m_quietTimer;
    QTimer m_echoTimer;
    bool m_echoPending = false;
    InsteonAddress m_refusalFrom;
    bool m_refusalPending = false;
    quint8 m_echoCode = 0;
    QByteArray m_echoBytes; // the frame whose echo is due
    // Whether the modem answers, told once per change; its retry delay paces the info queries
    // the modem refused or left unanswered, doubling while that lasts.
    Nortavex::FailureReport m_reach;
    bool m_clearing = false;
    bool m_linkTableWhole = false;
    InsteonAddress m_tableAddress;
    bool m_otherModem = false;
    QString m_otherModemText;
    bool m_adopting = false;
    bool m_errorShown = false;
    // Positive evidence that a device lost its link: its records deleted by us, or an unlink at
    // the modem. Applied at the next table read; a read that stops short removes nothing else.
    QList<InsteonAddress> m_unlinked;
    // Devices the modem reported linked (linking completed): added even when a busy read
    // misses them.
    QList<InsteonAddress> m_linked;
    // The known devices missing from the last read, told once per change.
    QStringList m_missingTold;
    bool m_shortReadTold = false;
    // Counts the clearings of the sessions: a resend planned before one is dropped.
    quint64 m_sessionGeneration = 0;
    // Stopped or going away: cancelled messages are no failures worth telling.
    bool m_stopping = false;
    // The modem's port went away while open; its failed reopens are the same fault, not news.
    bool m_lineLost = false;
    // The fault told is a port that is away (not a modem that does not answer).
    bool m_portAway = false;
    QString m_faultText;
    QString m_commandContext;
    // A pending info-query retry is dropped when the line is opened again meanwhile.
    quint64 m_infoGeneration = 0;
};
