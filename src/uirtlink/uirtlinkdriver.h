#pragma once

#include "shared/failurereport.h"
#include "uirt/uuirtdrv.h"

#include <QLibrary>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

class IZandor6;
class USBWorker;

// The plug-in's path to a USB-UIRT: loads the driver library, opens the transceiver, hears its
// received codes and runs every transmission and learn on a worker thread, since those calls
// block. On any failure it closes and tries again, less and less often while the transceiver
// stays away, and tells why once per change.
class UirtlinkDriver : public QObject
{
    Q_OBJECT
public:
    explicit UirtlinkDriver(QObject* parent = nullptr);
    ~UirtlinkDriver() override;

    // Where changes of reach are logged, and kept as the current fault while they last.
    void setReporting(IZandor6* host, const QString& source);
    // Why the transceiver could not be reached at the last attempt; empty when it was.
    QString failureReason() const { return m_failure.reason(); }

    bool open();
    void close();
    void start();
    void stop();
    bool isAvailable() const;
    bool isRetrying() const { return m_retryTimer.isActive(); }
    // The transceiver could not be reached at the last attempt (not merely closed).
    bool isFailing() const { return m_failure.isFailing(); }

    void send(const QString& ccf, int repeats);
    void startLearning();
    void abortLearning();

signals:
    void sendDone();
    void learn(uint progress, uint quality, ulong carrier);
    void learnDone(QString ccf);
    void receive(QString irStr);
    void isAvailableChanged();
    // The transceiver became unreachable, or reachable again; once per change of reason.
    void reachChanged(bool reachable, QString text);
    void _send(QString ccf, int repeats);
    void _learn();

public slots:
    void retryToConnect();
    void onError();
    void watch();
    void onRefused(const QString& ccf);

private:
    friend class USBWorker;
    void reportFailure(const QString& text);
    // The open transceiver went away: told once, then the usual reopen attempts, soon at first.
    void lost(const QString& text);
    static void receiveCallback(char* text, void* userData);
    static void learnProgressCallback(
        unsigned int progress, unsigned int quality, unsigned long carrier, void* userData);

    decltype(&::UUIRTOpen) m_open = nullptr;
    decltype(&::UUIRTClose) m_close = nullptr;
    decltype(&::UUIRTSetReceiveCallback) m_setReceiveCallback = nullptr;
    decltype(&::UUIRTTransmitIR) m_transmit = nullptr;
    decltype(&::UUIRTLearnIR) m_learn = nullptr;
    decltype(&::UUIRTGetUUIRTInfo) m_info = nullptr;
    QLibrary* m_library = nullptr;
    HUUHANDLE m_handle = nullptr;
    // Held around every library call and around close(), so the library is never unloaded
    // while the worker is inside it.
    QMutex m_libraryLock;
    QThread m_workerThread;
    USBWorker* m_worker = nullptr;
    QTimer m_retryTimer;
    QTimer m_watchTimer;
    // Lost while open and not back yet: the failed reopen attempts are that one fault.
    bool m_lost = false;
    // Why open() failed last: a retry that fails alike says nothing more.
    Nortavex::FailureReport m_failure;
    IZandor6* m_host = nullptr;
    QString m_source;
};

// Runs the blocking library calls on the driver's worker thread.
class USBWorker : public QObject
{
    Q_OBJECT
public:
    explicit USBWorker(UirtlinkDriver* driver);

    void setAbort(int value);

public slots:
    void send(QString ccf, int repeats);
    void learn();
    void abortLearn();

signals:
    void sendDone();
    void learnDone(QString ccf);
    void error();
    // A code that could not be sent: the transceiver is not open.
    void refused(QString ccf);

private:
    UirtlinkDriver* m_driver;
    int m_abort = 0;
};
