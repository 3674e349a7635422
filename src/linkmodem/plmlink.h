#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QScopedPointer>
#include <QSerialPort>
#include <QString>
#include <QTcpSocket>

#include "shared/failurereport.h"

// The controller's line to its modem: a serial port, or a TCP socket for a "tcp://host:port"
// name. Opens it, reads it, and after a failed open or a loss reopens it, one pending reopen at
// a time, until stopped. Knows nothing of the modem's protocol: it hands the received bytes on
// and tells its owner when the line comes up or goes down.
class PlmLink : public QObject
{
    Q_OBJECT
public:
    explicit PlmLink(quint16 defaultTcpPort, QObject* parent = nullptr);
    ~PlmLink() override;

    QString portname() const { return m_portname; }
    // Closes a line in use; a pending reopen stays and then opens the new name.
    void setPortname(const QString& portname);
    bool isOpen() const { return m_transport && m_transport->isOpen(); }
    // False until the first open(), and after the name changed: nothing to write to.
    bool hasTransport() const { return m_transport != nullptr; }

    // Opens the line anew (a new start after stop() reopens on loss again).
    void open();
    // Closes the line and reopens it no more.
    void stop();
    // Closes the line in use; the loss is reported and reopened like any other.
    void close();
    // Closes the line for good, without reporting it: the owner goes away.
    void shutDown();
    void write(const QByteArray& bytes);

signals:
    // Before each attempt to open, once the earlier line is closed.
    void opening();
    void connected();
    // The line is about to close, for whatever reason.
    void closing();
    void received(QByteArray bytes);
    // The line could not be opened (or connected); the reason is the port's own text.
    void openFailed(QString reason);
    // The open line went away under us (a serial adapter pulled out), with what the port said.
    // The close and the reopen follow as after any other loss.
    void lost(QString reason);

public slots:
    void onSerialError(QSerialPort::SerialPortError se);
    void onSocketError(QAbstractSocket::SocketError se);
    void onSocketConnected();
    void onClosing();
    void onDataAvailable();

private:
    void disconnectTransports();
    void closeTransport();
    void scheduleReopen(int ms, const char* reason);
    void cancelReopen();
    // The waits before the next attempt, doubling with every failed attempt in a row: a port
    // that cannot be opened, a network modem that refuses the connection.
    Nortavex::FailureReport& openRetry();
    Nortavex::FailureReport& refusedRetry();
    void resetRetries();
    // A serial port that is away: its folder is watched, so that a modem plugged in is opened
    // within moments instead of at the end of a wait that its absence has grown to.
    void watchPortFolder(bool on);
    void onPortFolderChanged();

    quint16 m_defaultTcpPort;
    bool m_closing = false;
    QString m_portname;
    QIODevice* m_transport = nullptr;
    QTcpSocket m_socket;
    QSerialPort m_serial;
    // One pending reopen at most: each new schedule or cancel makes the earlier one stale.
    quint64 m_reopenGeneration = 0;
    // Created with the timings in force at the first failure, so that tests can shorten them.
    QScopedPointer<Nortavex::FailureReport> m_openRetry;
    QScopedPointer<Nortavex::FailureReport> m_refusedRetry;
    bool m_up = false; // the line of the latest attempt has come up
    // The line was up before the attempts now failing: the user waits for it to come back, so
    // the attempts start close together and thin out from there.
    bool m_wasUp = false;
    QFileSystemWatcher* m_portWatcher = nullptr;
    bool m_portCheckPending = false;
};
