#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

namespace Nortavex
{
class Backend;
}

// The thread that runs a back end inside the front-end process. The back end is created, runs
// and is destroyed on this thread; the GUI thread only waits for its port and asks it to quit.
class CoreThread : public QThread
{
public:
    // An empty password or a port of 0 keeps the one stored in the back end's settings.
    CoreThread(const QString& appDir, const QString& dataDir, const QString& hostName,
        const QString& userName, const QString& password, quint16 port, bool secure,
        QObject* parent = nullptr);
    ~CoreThread() override;

    // Why no back end started, once waitForPort() has given 0.
    enum class Failure { None, AlreadyRunning, PortInUse, Other };

    // Blocks until the thread has published the port the back end listens on; 0 when no back end
    // started (another one runs in this user session, or its start-up failed). A port of 0 asks
    // for any free one: the one published is the one the back end got.
    quint16 waitForPort();
    // The connection password the back end was started with, for the window's own login; valid
    // once waitForPort() gave a port.
    QString password();
    // Valid once waitForPort() has returned.
    Failure failure() const { return m_failure; }
    // For PortInUse: the address the back end asked for, as the user would type it.
    QString listenAddress() const { return m_listenAddress; }
    // For PortInUse: the port the back end asked for.
    quint16 listenPort() const { return m_listenPort; }
    // Asks a running back end to quit (queued to this thread); does nothing when there is none.
    void stopBackend();
    // For the program's last moments, from another thread, when the back end did not end in time
    // (its thread stuck in a call nothing interrupts): writes the data it holds unwritten. Its
    // thread is kept from going on with its own exit meanwhile; the caller ends the process next.
    void flushStuckBackend();

protected:
    void run() override;

private:
    void publish(quint16 port);
    void quitBackend();

    Nortavex::Backend* m_backend = nullptr;
    QMutex m_mutex;
    QWaitCondition m_published;
    bool m_isPublished = false;
    quint16 m_port;
    Failure m_failure = Failure::None;
    QString m_listenAddress;
    quint16 m_listenPort = 0;
    QString m_appDir;
    QString m_dataDir;
    QString m_hostName;
    QString m_userName;
    QString m_password;
    bool m_secure;
};
