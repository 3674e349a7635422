#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class PtyPeer;

// Plays a CM11A-type power-line interface on a pseudo-terminal, following the public interface
// protocol: every packet from the host is answered with its 8-bit checksum, the host's 0x00
// confirmation with the ready byte 0x55; polls (0x5A) wait for the host's 0xC3 and then upload;
// a power failure (0xA5) waits for the 7-byte clock packet, answers its checksum and, after the
// host's 0x00, sends ready. The code under test opens portName(), a symlink that unplug()
// removes and replug() makes again, so a test can pull the adapter and plug it back under the
// same name.
class Cm11Emulator : public QObject
{
    Q_OBJECT
public:
    explicit Cm11Emulator(QObject* parent = nullptr);
    ~Cm11Emulator() override;

    QString portName() const { return m_link; }
    bool isPlugged() const { return m_peer != nullptr; }

    // Faults.
    bool silent = false; // answers nothing at all
    int wrongChecksums = 0; // the next n packets get a wrong checksum
    bool withholdReady = false; // confirms nothing: no 0x55 after 0x00

    // Packets the host sent (handshake bytes 0x00 and 0xC3 not included), in order.
    QList<QByteArray> packets() const { return m_packets; }
    // Every byte the host sent, in order.
    QByteArray transcript() const { return m_transcript; }
    // The clock packets received after power failures.
    QList<QByteArray> clockPackets() const { return m_clocks; }
    int readyCount() const { return m_readies; }
    // Who else holds the terminal open (see PtyPeer::holders), for a failure's message.
    QString holders() const;

    // Offers traffic: sends 0x5A (repeat times) and uploads `upload` after the host's 0xC3.
    void poll(const QByteArray& upload, int repeat = 1);
    // Reports a power failure: 0xA5 (repeat times).
    void powerFail(int repeat = 1);
    // Raw bytes onto the line.
    void sendRaw(const QByteArray& bytes);

    // Pulls the adapter: the pseudo-terminal and the link go away.
    void unplug();
    // A new pseudo-terminal behind the same link name.
    bool replug();

signals:
    void packetReceived(QByteArray packet);
    void readySent();
    void uploaded();
    void clockReceived(QByteArray packet);

private:
    void attach();
    void onBytes(const QByteArray& bytes);
    void answer(const QByteArray& packet);

    QTemporaryDir m_dir;
    QString m_link;
    std::unique_ptr<PtyPeer> m_peer;
    QByteArray m_pending;
    QList<QByteArray> m_packets;
    QList<QByteArray> m_clocks;
    QByteArray m_transcript;
    QList<QByteArray> m_uploads;
    int m_readies = 0;
    bool m_awaitConfirm = false;
    bool m_awaitPollAnswer = false;
    bool m_awaitClock = false;
    bool m_clockConfirm = false;
};
