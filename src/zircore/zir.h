#pragma once

#include "zirhidbackend.h"
#include "zirtimings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QThread>

#include <atomic>

class ZIRParser;

// One attached transceiver. It owns a worker thread that reads the device without pause,
// hands every report to the parser of its packet type and runs the commands queued to the
// object between reads. Created only by the manager.
class ZIR : public QObject
{
    Q_OBJECT
public:
    // Opens the device at path (through the system's hidapi unless a backend is given).
    ZIR(const QString& path, const QString& serial, QObject* parent = nullptr,
        ZIRHidBackendPtr backend = ZIRHidBackendPtr(), const ZIRTimings& timings = ZIRTimings());
    ~ZIR() override;

    virtual bool isZIR1() const = 0;
    virtual bool isZIR4() const = 0;
    virtual uchar getHardwareRevision() const { return 0; }

    bool write(const QByteArray& bytes);
    QString serial() const { return m_serial; }
    bool isOpen() const { return m_device != nullptr; }
    void requestStop() { m_stop = true; }
    void sendNext();
    void startWorker();

    // A report as it goes to the device: report id, command, payload, zeros up to full length.
    static constexpr int outputReportSize = 65;
    // The send-code reports of one CCF text (before padding), in the order they go out.
    static QList<QByteArray> sendReports(uchar bitmask, uchar repeats, const QString& ccf);

signals:
    void removed(QString serial);

public slots:
    void sendIR(uchar bitmask, uchar repeats, QString ccf);
    void stopIR();
    void run();

protected:
    void addParser(ZIRParser* parser) { m_parsers.append(parser); }
    // Stops the worker and waits for it. Each kind calls it first in its destructor, so the
    // worker never runs a command on a half-destroyed object.
    void stopWorker();

private:
    struct SendRequest {
        uchar bitmask;
        uchar repeats;
        QString ccf;
    };

    QThread m_thread;
    QString m_serial;
    ZIRTimings m_timings;
    std::atomic<bool> m_stop { false };
    ZIRHidDevicePtr m_device;
    QQueue<SendRequest> m_sendQueue;
    std::atomic<bool> m_busy { false };
    QList<ZIRParser*> m_parsers;
};
