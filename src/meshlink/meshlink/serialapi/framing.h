#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace Meshlink
{

class ITransport;

// Serial API frame layer: data frames (SOF, LEN, payload, checksum) and the one-byte ACK,
// NAK and CAN frames. Good data frames are acknowledged here, before they are reported.
class Framing : public QObject
{
    Q_OBJECT
public:
    enum FrameTypes { SOF = 0x01, ACK = 0x06, NAK = 0x15, CAN = 0x18 };
    Q_ENUM(FrameTypes)
    enum FrameDirection { REQUEST = 0, RESPONSE = 1 };
    Q_ENUM(FrameDirection)

    static const int MaxPayload = 200;

    explicit Framing(QObject* parent = nullptr);

    void setTransport(ITransport* transport);
    bool parseData();
    static quint8 checksum(const QByteArray& bytes, int from, int count);

public slots:
    bool send(Meshlink::Framing::FrameTypes type, QByteArray payload);
    bool send(Meshlink::Framing::FrameTypes type);
    void injectFrame(Meshlink::Framing::FrameTypes type, QByteArray payload);
    void onReceived(QByteArray bytes);

signals:
    void receive(Meshlink::Framing::FrameTypes type, QByteArray payload);

private slots:
    void onReceiveTimeout();

private:
    void skip(int count);
    void dropUnfinished();

    QByteArray m_buffer;
    // Watches the unfinished data frame at the front of the buffer, if any. It is not stopped
    // for every frame that completes (that would cost more than the parsing): when it fires it
    // checks the age of whatever frame is unfinished then.
    QTimer m_receiveTimer;
    QElapsedTimer m_clock;
    qint64 m_partialSince = -1; // when the unfinished frame's first byte came (m_clock), or -1
    // Inside a run of bytes that start no frame: the run is reported once, not per byte.
    bool m_skipping = false;
    // Not owned; a guarded pointer so a transport deleted behind our back is never used.
    QPointer<ITransport> m_transport;
};

} // namespace Meshlink
