#include "zir.h"

#include "zirparser.h"

#include "zircorelogging.h"
#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QStringList>

ZIR::ZIR(const QString& path, const QString& serial, QObject* parent, ZIRHidBackendPtr backend,
    const ZIRTimings& timings)
    : QObject(parent)
    , m_serial(serial)
    , m_timings(timings)
{
    if (!backend)
        backend = ZIRHidBackend::system();
    m_device = backend->open(path);
    if (!m_device)
        qCDebug(lcZircore) << "ZIR::ZIR / could not open device " << path;
}

ZIR::~ZIR()
{
    stopWorker();
    m_device.reset();
}

void ZIR::stopWorker()
{
    if (m_thread.isRunning()) {
        m_stop = true;
        m_thread.wait();
    }
}

bool ZIR::write(const QByteArray& bytes)
{
    if (!m_device)
        return false;
    // The device takes only whole reports on Linux: pad to the full output report length.
    QByteArray report = bytes;
    if (report.size() < outputReportSize)
        report.append(QByteArray(outputReportSize - report.size(), '\0'));
    const int result = m_device->write(
        reinterpret_cast<const unsigned char*>(report.constData()), std::size_t(report.size()));
    if (result < 0) {
        qCDebug(lcZircore) << "ZIR::write / hid_write returned < 0" << report.size();
        return false;
    }
    return true;
}

void ZIR::sendNext()
{
    m_busy = false;
    if (!m_sendQueue.isEmpty()) {
        const SendRequest next = m_sendQueue.dequeue();
        sendIR(next.bitmask, next.repeats, next.ccf);
    }
}

void ZIR::startWorker()
{
    // The loop starts from the thread's start-up rather than from a queued call: a slot run
    // from the posted-event queue would, under the GLib event dispatcher, never see the
    // commands queued after it in its own processEvents() calls.
    moveToThread(&m_thread);
    connect(&m_thread, &QThread::started, this, &ZIR::run, Qt::DirectConnection);
    m_thread.start();
}

QList<QByteArray> ZIR::sendReports(uchar bitmask, uchar repeats, const QString& ccf)
{
    // Split at every single blank: two blanks in a row make an empty word, read as 0.
    const QStringList parts = ccf.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    QVector<quint16> words;
    words.reserve(parts.size());
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        words.append(ok ? quint16(value & 0xFFFF) : quint16(0));
    }

    QList<QByteArray> reports;
    int i = 0;
    while (i < words.size()) {
        QByteArray report;
        report.append(char(0x00)).append(char(0x0E)).append(char(0x00)).append(char(0x00));
        uchar flags = 0;
        if (i == 0) {
            flags = 0x01;
            report.append(char(repeats)).append(char(bitmask));
        }
        while (report.size() < 64 && i < words.size()) {
            quint16 word = words.at(i);
            // From the repeat-pair count on, a 0 is sent as 1: the transceiver takes 0 as an end mark.
            if (i >= 3 && word == 0)
                word = 1;
            ++i;
            report.append(char(word >> 8)).append(char(word & 0xFF));
        }
        const int length = report.size() - 4;
        if (i == words.size())
            flags |= 0x02;
        report[2] = char(flags);
        report[3] = char(length);
        reports.append(report);
    }
    return reports;
}

void ZIR::sendIR(uchar bitmask, uchar repeats, QString ccf)
{
    if (m_busy) {
        m_sendQueue.enqueue(SendRequest { bitmask, repeats, ccf });
        return;
    }
    m_busy = true;
    const QList<QByteArray> reports = sendReports(bitmask, repeats, ccf);
    for (const QByteArray& report : reports)
        write(report);
}

void ZIR::stopIR()
{
    write(QByteArray("\x00\x10", 2));
}

void ZIR::run()
{
    ZIRParser* current = nullptr;
    unsigned char buffer[65] = {};
    while (!m_stop) {
        const int n = m_device ? m_device->read(buffer, sizeof(buffer), m_timings.readTimeoutMs) : -1;
        if (n < 0) {
            qCDebug(lcZircore) << "ZIR::process / hid_read returned " << n;
            m_stop = true;
            break;
        }
        if (n == 0) {
            // The only place where queued commands run: between reads, when the device is quiet.
            QCoreApplication::processEvents(QEventLoop::AllEvents, m_timings.eventSliceMs);
            continue;
        }
        if (!current) {
            for (ZIRParser* parser : qAsConst(m_parsers)) {
                if (parser->packetType() == buffer[0]) {
                    current = parser;
                    break;
                }
            }
            if (!current) {
                QString dump;
                for (int i = 0; i < n; ++i)
                    dump += QStringLiteral("%1 ").arg(uint(buffer[i]), 2, 16, QLatin1Char('0'));
                qCDebug(lcZircore).noquote() << "ZIR::run / unknown packet" << dump;
                continue;
            }
        }
        if (current->add(buffer, unsigned(n))) {
            current->reset();
            current = nullptr;
        }
    }
    qCDebug(lcZircore) << "ZIR::run / exiting...";
    emit removed(m_serial);
    m_thread.quit();
}
