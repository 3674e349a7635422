#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class PtyPeer;

// Plays an Insteon modem byte for byte, on a pseudo-terminal (serial path) or as a TCP server on
// 127.0.0.1 (network path), with scripted devices behind it. It parses the host's frames on its
// own (not with the code under test), echoes them with ACK or NAK and answers as the modem and
// the devices would. Faults: bare NAKs, silence, refused echoes, silent devices, dropped line.
class ModemEmulator : public QObject
{
    Q_OBJECT
public:
    struct Device {
        QByteArray address; // 3 bytes
        int engine = 1; // reported engine byte (0, 1, 2 for versions 1, 2, 3)
        uchar cat = 0x01, subCat = 0x20, firmware = 0x41;
        bool silent = false; // never answers
        // A slow device: its answer comes this long after the modem took the message (-1: the
        // emulator's replyDelayMs).
        int answerDelayMs = -1;
        // Answers every direct message with a NAK (the reply's flags carry the NAK bits, cmd2
        // 0xFF: the sender is not in its link database), as a device that refuses the modem.
        bool naksAll = false;
        QMap<int, uchar> memory; // older devices: memory peeked and poked byte by byte
        QList<QByteArray> aldb; // newer devices: 8-byte records; location = 0x0FFF - 8 * index
        int msb = 0;
        int lsb = 0;
        // Lighting: the load's level and the level "on" goes to (0-255).
        uchar level = 0;
        uchar onLevel = 0xFF;
        // Keypad: per button (1-8) the 14 data bytes of its settings answer; backlight, beep.
        QMap<int, QByteArray> buttons;
        bool backlight = true;
        bool keyBeep = false;
        uchar ledMask = 0; // keypad button LEDs, bit 0 for button 1
        // Meter: power in watts and the energy counter the meter reports.
        int power = 0;
        quint32 energy = 0;
    };

    explicit ModemEmulator(QObject* parent = nullptr);
    ~ModemEmulator() override;

    // Transports.
    void attach(PtyPeer* peer);
    bool listen(); // TCP on 127.0.0.1, any free port
    quint16 port() const { return m_server.serverPort(); }
    void dropLine(); // closes the TCP connection of the host
    int connections() const { return m_connections; }
    bool hasClient() const { return m_client && m_client->state() == QAbstractSocket::ConnectedState; }

    // Modem identity and link table (8-byte records: flags, group, address, data 1-3).
    QByteArray modemAddress = QByteArray::fromHex("445566");
    uchar cat = 0x03, subCat = 0x15, firmware = 0x9B;
    uchar configuration = 0x40; // the flags byte of Get IM Configuration
    QList<QByteArray> linkTable;
    bool linking = false;

    Device& addDevice(const QByteArray& address);
    Device* device(const QByteArray& address);
    // Writes an old device's database: records from the start address downward.
    static void putV1Records(Device& device, int start, const QList<QByteArray>& records);

    // What a user does at a device. A button press sends the group broadcast, then its clean-up
    // to the modem; a manual change (button held) sends start and stop of the change. A press of
    // the set button completes a running linking mode: records on both sides, then 0x53. False
    // when the device is unknown or, for the set button, the modem is not linking.
    bool pressButton(const QByteArray& address, uchar group, uchar cmd1);
    bool holdButton(const QByteArray& address, bool up, uchar finalLevel);
    bool pressSetButton(const QByteArray& address);
    int linkingCode = 0;
    int linkingGroup = 0;
    // The settings answer of a keypad button: settings in the order of the device's table.
    static QByteArray keypadSettings(uchar button, uchar follow, uchar off, uchar rampRate, uchar onLevel,
        uchar brightness, uchar nonToggle, uchar led, uchar onOff, uchar sendAllLink);

    // Faults, each for the next n host frames.
    void nakNext(int n) { m_nak = n; }
    void silenceNext(int n) { m_silence = n; }
    // Hung: the port stays open and nothing is answered, until set false.
    bool hung = false;
    // Every echo of a host frame is sent twice (the second a repeat, as a modem may).
    bool echoTwice = false;
    void refuseNext(int n) { m_refuse = n; }
    // Not ready, in the guide's short form: only 02, the code and NAK, nothing of the command.
    void refuseShortNext(int n) { m_refuseShort = n; }
    // Busy while it reads its link table: the n-th Get Next All-Link Record from now (0: the
    // next one) is answered 02 6A 15, the same bytes as "no more records", `times` times in a
    // row, and its cursor stays.
    void busyGetNextAt(int n, int times = 1)
    {
        m_busyGetNext = n;
        m_busyGetNextTimes = times;
    }
    // The next `times` Get First All-Link Record are answered 02 69 15, the bytes of "the table
    // is empty".
    void busyGetFirst(int times) { m_busyGetFirst = times; }
    // How a modem that is not ready answers: the guide's echo of 02 and the code followed by
    // NAK (Short), the whole frame echoed with NAK (Echo), or the lone NAK byte (Bare).
    enum class Refusal { Short, Echo, Bare };
    // Busy at every step: each frame with this code is answered not ready `times` times in a
    // row before the modem takes the next one (0 ends it).
    void busyEach(uchar code, int times, Refusal form = Refusal::Short)
    {
        m_busyEach[code] = qMakePair(times, form);
        m_busyRefused[code] = 0;
    }
    // While a direct message is on the power line (until its device has answered), the modem
    // refuses a further Send INSTEON Message (the frame echoed with NAK).
    bool powerLineBusy = false;
    int refusedSends = 0; // sends refused so, per destination in refusedSendsTo
    QMap<QByteArray, int> refusedSendsTo;
    // The n-th device answer (0: the next one) is dropped; -1 clears.
    void dropDeviceAnswers(int n) { m_dropAnswers = n; }
    int replyDelayMs = 2; // between an echo and the device's answer

    // The answer to the next host frame is kept back for the test to deliver in pieces of its
    // choosing (takeHeld, then write). Until the test calls releaseLine(), the answers to later
    // frames wait behind what the test writes: a modem's serial output is one stream, and the
    // guide's messages never arrive inside one another.
    void holdNextAnswer() { m_holdNext = true; }
    QByteArray takeHeld();
    void releaseLine();

    // Unsolicited traffic from the modem.
    void write(const QByteArray& bytes);
    QByteArray standardMessage(const QByteArray& from, uchar flags, uchar cmd1, uchar cmd2,
        const QByteArray& to = QByteArray()) const;
    void sendStandard(
        const QByteArray& from, uchar flags, uchar cmd1, uchar cmd2, const QByteArray& to = QByteArray());
    void sendExtended(const QByteArray& from, uchar flags, uchar cmd1, uchar cmd2, const QByteArray& data);

    // Host frames received so far (without the answers).
    QList<QByteArray> frames;
    QList<QByteArray> takeFrames();
    QList<QByteArray> framesWithCode(uchar code) const;

    static QByteArray record(
        uchar flags, uchar group, const QByteArray& address, uchar d1 = 0, uchar d2 = 0, uchar d3 = 0);

signals:
    void frameReceived(QByteArray frame);

private slots:
    void onBytes(const QByteArray& bytes);
    void onNewConnection();

private:
    static int hostFrameLength(const QByteArray& buffer);
    void handle(const QByteArray& frame);
    void answerDevice(const QByteArray& frame);
    void sendAllLinkCommand(const QByteArray& frame);
    void later(const QByteArray& bytes, int delayMs = -1);
    int delayOf(const Device& device) const
    {
        return device.answerDelayMs >= 0 ? device.answerDelayMs : replyDelayMs;
    }
    // Every byte the modem itself sends (echoes, records, device answers) goes through here.
    void answer(const QByteArray& bytes);
    void deviceAck(const Device& device, uchar cmd1, uchar cmd2, uchar flags = 0x2B);
    void deviceExtended(const Device& device, uchar cmd1, uchar cmd2, const QByteArray& data);
    void answerKeypad(Device& device, const QByteArray& data);

    QPointer<PtyPeer> m_pty;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    int m_connections = 0;
    QByteArray m_buffer;
    QList<Device> m_devices;
    int m_nak = 0;
    int m_silence = 0;
    int m_refuse = 0;
    int m_refuseShort = 0;
    int m_busyGetNext = -1;
    int m_busyGetNextTimes = 1;
    int m_busyGetFirst = 0;
    QMap<uchar, QPair<int, Refusal>> m_busyEach;
    QMap<uchar, int> m_busyRefused;
    int m_lineBusyUntil = 0; // milliseconds on m_clock
    QElapsedTimer m_clock;
    int m_dropAnswers = -1;
    int m_handlingCode = -1; // the code of the host frame being answered
    int m_cursor = 0;
    int m_findNext = 0; // where Manage ALL-Link Record's Find Next goes on
    bool m_holdNext = false;
    bool m_holding = false;
    QByteArray m_held;
    bool m_lineHeld = false;
    QByteArray m_queued;
};
