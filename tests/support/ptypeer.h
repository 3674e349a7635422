#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// The device end of a pseudo-terminal: code under test opens slaveName() as its serial port,
// the test reads what it wrote (byte for byte) and answers as the device would. Raw mode, no echo.
class PtyPeer : public QObject {
    Q_OBJECT
public:
    explicit PtyPeer(QObject* parent = nullptr);
    ~PtyPeer() override;

    bool isOpen() const { return m_master >= 0; }
    QString slaveName() const { return m_slaveName; }

    // Sends bytes to the code under test.
    bool write(const QByteArray& bytes);
    // Everything received so far and not yet taken.
    QByteArray received() const { return m_received; }
    QByteArray takeReceived();
    // Waits (event loop) until at least `count` bytes are buffered; true on success.
    bool waitForBytes(int count, int timeoutMs = 5000);
    // Takes exactly `count` bytes after waiting for them; empty on time-out.
    QByteArray take(int count, int timeoutMs = 5000);

signals:
    void bytesReceived(const QByteArray& bytes);

private slots:
    void onReadable();

private:
    int m_master = -1;
    int m_slaveKeepAlive = -1; // keeps the slave side open so the master never sees EIO
    QString m_slaveName;
    QByteArray m_received;
    QSocketNotifier* m_notifier = nullptr;
};
