#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTemporaryDir;

// The device end of a pseudo-terminal: code under test opens slaveName() as its serial port,
// the test reads what it wrote (byte for byte) and answers as the device would. Raw mode, no echo.
// slaveName() is a link of this peer's own that goes with it: the terminal's number is given to
// the next terminal opened anywhere on the machine, so code that outlives its peer and opens the
// number again would read another test's device.
class PtyPeer : public QObject
{
    Q_OBJECT
public:
    explicit PtyPeer(QObject* parent = nullptr);
    ~PtyPeer() override;

    bool isOpen() const { return m_master >= 0; }
    QString slaveName() const { return m_slaveName; }
    // The terminal's own device path (/dev/pts/N), for what must name the device itself.
    QString devicePath() const { return m_devicePath; }

    // Sends bytes to the code under test.
    bool write(const QByteArray& bytes);
    // Everything received so far and not yet taken.
    QByteArray received() const { return m_received; }
    QByteArray takeReceived();
    // Waits (event loop) until at least `count` bytes are buffered; true on success.
    bool waitForBytes(int count, int timeoutMs = 5000);
    // Takes exactly `count` bytes after waiting for them; empty on time-out.
    QByteArray take(int count, int timeoutMs = 5000);
    // Every open descriptor of the terminal's device end on this machine, other than the one
    // kept here: "pid N (name) fd K" each. When answers go missing, it shows who else reads them.
    QStringList holders() const;

signals:
    void bytesReceived(const QByteArray& bytes);

private slots:
    void onReadable();

private:
    int m_master = -1;
    int m_slaveKeepAlive = -1; // keeps the slave side open so the master never sees EIO
    QString m_slaveName;
    QString m_devicePath;
    QTemporaryDir* m_dir = nullptr;
    QByteArray m_received;
    QSocketNotifier* m_notifier = nullptr;
};
