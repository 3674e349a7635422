#pragma once

// A USB-UIRT on a pseudo-terminal, byte for byte as the driver library's protocol describes it
// (include/uirt/uirtprotocol.h): it checks each command's checksum, answers the version and
// mode commands, records every command it took and answers transmissions with a status the
// test chooses; the test plays received codes and learned pulse trains. The device runs on a
// thread of its own, as a real one would, so code under test may block on its answers.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QVector>

#include <atomic>

class PtyPeer;

class UirtEmulator : public QObject
{
    Q_OBJECT
public:
    enum Mode { Uir = 0x20, Raw = 0x21 };

    explicit UirtEmulator(QObject* parent = nullptr);
    ~UirtEmulator() override;

    QString portName() const { return m_portName; }
    Mode mode() const { return Mode(m_mode.load()); }

    // Every whole command taken so far (checksum included), in order.
    QList<QByteArray> commands() const;
    QList<QByteArray> takeCommands();
    bool waitForCommands(int count, int timeoutMs = 5000);

    // Answer to transmissions (0x21 done, 0x80-0x82 errors); silent: no answer at all.
    void setTransmitStatus(quint8 status) { m_transmitStatus = status; }
    void setSilent(bool silent) { m_silent = silent; }
    // A train that is played as soon as the driver switches to raw receive (learning).
    void setLearnTrain(int carrierHz, const QVector<int>& durationsUs);

    // A code as the receiver reports it in receive mode.
    bool sendCode(const QByteArray& sixBytes);
    // A learned train in raw mode: the carrier byte, the durations (µs, on first), the end mark.
    bool playRaw(int carrierHz, const QVector<int>& durationsUs);
    // The cable is pulled: the driver's reads end.
    void unplug();

signals:
    void modeChanged(int mode);

private:
    void onBytes();
    void answer(const QByteArray& command);
    bool write(const QByteArray& bytes);

    QThread m_thread;
    QObject* m_context = nullptr; // lives in m_thread, parent of the pty
    PtyPeer* m_pty = nullptr;
    QString m_portName;
    QByteArray m_pending;
    mutable QMutex m_mutex;
    QList<QByteArray> m_commands;
    int m_learnCarrier = 0;
    QVector<int> m_learnTrain;
    std::atomic<int> m_mode { Uir };
    std::atomic<int> m_transmitStatus { 0x21 };
    std::atomic<bool> m_silent { false };
};
