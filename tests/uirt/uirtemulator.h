#pragma once

// A USB-UIRT on a pseudo-terminal, byte for byte as the driver library's protocol describes it
// (include/uirt/uirtprotocol.h): it checks each command's checksum, answers the version and
// mode commands, records every command it took and answers transmissions with a status the
// test chooses; the test plays received codes and learned pulse trains.

#include "ptypeer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QVector>
#include <memory>

class UirtEmulator : public QObject
{
    Q_OBJECT
public:
    enum Mode { Uir = 0x20, Raw = 0x21 };

    explicit UirtEmulator(QObject* parent = nullptr);
    ~UirtEmulator() override;

    bool isOpen() const { return m_pty && m_pty->isOpen(); }
    QString portName() const { return m_pty ? m_pty->slaveName() : QString(); }
    Mode mode() const { return m_mode; }

    // Every whole command taken so far (checksum included), in order.
    QList<QByteArray> commands() const { return m_commands; }
    QList<QByteArray> takeCommands();
    bool waitForCommands(int count, int timeoutMs = 5000);

    // Answer to transmissions (0x21 done, 0x80-0x82 errors); silent: no answer at all.
    void setTransmitStatus(quint8 status) { m_transmitStatus = status; }
    void setSilent(bool silent) { m_silent = silent; }
    void setVersion(quint8 major, quint8 minor);

    // A code as the receiver reports it in receive mode.
    bool sendCode(const QByteArray& sixBytes);
    // A learned train in raw mode: the carrier byte, the durations (µs, on first), the end mark.
    bool playRaw(int carrierHz, const QVector<int>& durationsUs);
    // The cable is pulled: the driver's reads end.
    void unplug();

signals:
    void commandTaken(QByteArray command);
    void modeChanged(int mode);

private slots:
    void onBytes(const QByteArray& bytes);

private:
    void answer(const QByteArray& command);

    std::unique_ptr<PtyPeer> m_pty;
    QByteArray m_pending;
    QList<QByteArray> m_commands;
    Mode m_mode = Uir;
    quint8 m_transmitStatus = 0x21;
    bool m_silent = false;
    quint8 m_major = 1;
    quint8 m_minor = 7;
};
