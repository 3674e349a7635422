#pragma once

#include "shared/failurereport.h"
#include "x10defs.h"
#include "x10serialtimings.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSerialPort>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(x10serialLog)

class ITransaction;
class IZandor6;

// One X10 power-line interface on a serial port: keeps the port open, runs commands, polls and
// power-fail requests one at a time through a current transaction and a FIFO queue.
class X10serial : public QObject
{
    Q_OBJECT
public:
    typedef std::function<void(bool)> Callback;

    X10serial(const QString& portName, QObject* parent = nullptr);
    X10serial(const QString& portName, const X10serialTimings& timings, QObject* parent = nullptr);
    ~X10serial() override;

    void open();
    // Where changes of reach are logged, and kept as the current fault while they last.
    void setReporting(IZandor6* host, const QString& source);
    QString portName() const { return m_name; }
    bool isOpen() const { return m_port.isOpen(); }
    // Why the interface cannot be reached, as it was logged; empty while it can.
    QString failureText() const { return m_failure.reason(); }

    bool on(char house, quint8 unit, Callback callback);
    bool off(char house, quint8 unit, Callback callback);
    bool dim(char house, quint8 unit, quint8 steps, Callback callback);
    bool bright(char house, quint8 unit, quint8 steps, Callback callback);
    bool allUnitsOff(char house, Callback callback);
    bool allLightsOn(char house, Callback callback);
    bool allLightsOff(char house, Callback callback);
    bool hail(char house, quint8 unit, Callback callback);
    bool deviceStatus(char house, quint8 unit, Callback callback);
    bool sendBinary(const QByteArray& packet, Callback callback);
    // Inside a callback that reports false: why the command was dropped, for the user to read.
    QString failureReason() const { return m_failureReason; }

    // One processing step over the receive buffer; public for the fuzz target.
    void process();
    void appendReceived(const QByteArray& bytes) { m_buffer.append(bytes); }
    int pendingBytes() const { return m_buffer.size(); }

signals:
    void opened();
    void closed();
    void dimReceived(QStringList addresses, int percent);
    void brightReceived(QStringList addresses, int percent);
    void commandReceived(QStringList addresses, X10Defs::X10Function f);
    // The interface became unreachable (the port cannot be opened, the interface does not answer)
    // or reachable again; once per change, not at every retry. The text says why.
    void reachChanged(bool reachable, QString text);

public slots:
    void onDataAvailable();
    void onClosed();

private:
    bool send(char house, quint8 unit, quint8 dims, X10Defs::X10Function f, Callback callback);
    void queueTransaction(QSharedPointer<ITransaction> transaction);
    void checkQueue();
    void transmitData(const QByteArray& bytes);
    void transactionDone();
    void attemptOpen();
    void reopenPromptly();
    void dropCurrent(const QString& why);
    void failLater(const QSharedPointer<ITransaction>& transaction, const QString& why);
    bool currentHung() const;
    void onError(QSerialPort::SerialPortError error);
    void onWatchdog();
    void expireQueued();
    void scheduleQueueExpiry();
    void reachable(const QString& text);
    void unreachable(const QString& reason);

    bool m_closing = false;
    bool m_cannotOpen = false;
    // The open port went away (unplugged); its reopen attempts fail quietly until it is back.
    bool m_lost = false;
    bool m_noAnswer = false;
    QString m_name;
    X10serialTimings m_timings;
    QSerialPort m_port;
    QByteArray m_buffer;
    QList<QSharedPointer<ITransaction>> m_queue;
    QSharedPointer<ITransaction> m_current;
    std::function<void(const QByteArray&)> m_transmit;
    std::function<void()> m_done;
    QTimer m_watchdog;
    QTimer m_queueExpiry;
    // The one pending attempt to open the port again; never more than one.
    QTimer m_reopen;
    bool m_wanted = false;
    Nortavex::FailureReport m_failure;
    IZandor6* m_host = nullptr;
    QString m_source;
    QString m_failureReason;
    // Why the last attempt to open the port failed, as the system put it; empty once open.
    QString m_openError;
};
