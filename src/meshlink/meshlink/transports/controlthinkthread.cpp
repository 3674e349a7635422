#include "meshlink/transports/controlthinkthread.h"
#include "meshlink/logging.h"

#include "meshlink/logsafe.h"
#include "meshlink/stacktimings.h"

#include <QDebug>
#include <hidapi.h>

namespace Meshlink
{

ControlThinkThread::ControlThinkThread(hid_device_* device)
    : m_device(device)
{
}

void ControlThinkThread::readNow()
{
    m_wake.wakeOne();
}

void ControlThinkThread::run()
{
    const StackTimings timings = StackTimings::current();
    FrameLogFilter log;
    int fastPolls = 0;
    m_mutex.lock();
    while (!m_stop) {
        int wait = timings.hidIdlePoll;
        if (fastPolls > 0) {
            --fastPolls;
            wait = timings.hidFastPoll;
        }
        unsigned char buffer[64] = {};
        buffer[0] = 0x05;
        const int read = hid_get_feature_report(m_device, buffer, sizeof buffer);
        if (read < 0) {
            if (m_device)
                qCDebug(lcMeshlink).noquote() << QStringLiteral(
                    "ControlThinkThread::run / get_feature_report returned < 0, exiting read : ")
                                              << QString::fromWCharArray(hid_error(m_device));
            else
                qCDebug(lcMeshlink).noquote() << QStringLiteral(
                    "ControlThinkThread::run / get_feature_report returned < 0, exiting read.");
            m_mutex.unlock();
            emit readError();
            return;
        }
        const int n = buffer[1];
        if (buffer[0] == 0x05 && n >= 1 && n <= 62) {
            const QByteArray data(reinterpret_cast<const char*>(buffer + 2), n);
            qCDebug(lcMeshlinkFrames).noquote()
                << QStringLiteral("ControlThink::receive / ") << log.feed(data);
            emit receive(data);
            wait = timings.hidFastPoll;
            fastPolls = timings.hidFastCycles;
        }
        if (m_stop)
            break;
        if (m_wake.wait(&m_mutex, static_cast<unsigned long>(wait)))
            fastPolls = timings.hidFastCycles;
    }
    m_mutex.unlock();
    qCDebug(lcMeshlink).noquote() << QStringLiteral("ControlThinkThread::run / thread exit.");
}

} // namespace Meshlink
