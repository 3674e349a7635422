#include "meshlink/transports/controlthink.h"
#include "meshlink/logging.h"

#include "meshlink/transports/controlthinkthread.h"

#include <QDebug>
#include <hidapi.h>

namespace Meshlink
{

namespace
{
    const unsigned short VendorId = 0x1B5F;
    const unsigned short ProductId = 0x0001;
    const int ChunkSize = 62;
}

ControlThink::ControlThink(QObject* parent)
    : ITransport(parent)
{
    if (hid_init() != 0)
        qCDebug(lcMeshlink).noquote() << QStringLiteral("ControlThink::ControlThink / could not initialize.");
}

ControlThink::~ControlThink()
{
    close();
    hid_exit();
}

bool ControlThink::isConnected()
{
    return m_device != nullptr;
}

bool ControlThink::open()
{
    if (m_device)
        close();
    hid_device* device = hid_open(VendorId, ProductId, nullptr);
    if (!device)
        return false;
    m_device = device;
    const unsigned char hello[4] = { 0x03, 0x02, 0x01, 0x04 };
    hid_send_feature_report(m_device, hello, sizeof hello);
    m_sendLog.reset();
    m_poller = new ControlThinkThread(m_device);
    connect(m_poller, &ControlThinkThread::receive, this, &ITransport::receive);
    connect(m_poller, &ControlThinkThread::readError, this, &ControlThink::onReadError);
    m_poller->start();
    emit connected();
    return true;
}

bool ControlThink::close()
{
    if (!m_device)
        return true;
    emit disconnected();
    m_poller->requestStop();
    m_poller->readNow();
    m_poller->wait();
    hid_close(m_device);
    // The thread has ended, so nothing of it runs any more; its queued signals die with it.
    delete m_poller;
    m_poller = nullptr;
    m_device = nullptr;
    return true;
}

bool ControlThink::send(const QByteArray& bytes)
{
    if (!m_device)
        return false;
    qCDebug(lcMeshlinkFrames).noquote() << QStringLiteral("ControlThink::send / ") << m_sendLog.feed(bytes);
    for (int offset = 0; offset < bytes.size(); offset += ChunkSize) {
        const int n = qMin(ChunkSize, bytes.size() - offset);
        unsigned char report[64] = {};
        report[0] = 0x04;
        report[1] = static_cast<unsigned char>(n);
        memcpy(report + 2, bytes.constData() + offset, size_t(n));
        if (hid_send_feature_report(m_device, report, sizeof report) < 0) {
            const QString reason = QString::fromWCharArray(hid_error(m_device));
            qCDebug(lcMeshlink).noquote() << QStringLiteral("ControlThink::send / error ") << reason;
            close();
            emit lost(reason.isEmpty() ? QStringLiteral("write error") : reason);
            return false;
        }
    }
    m_poller->readNow();
    return true;
}

void ControlThink::onReadError()
{
    if (!m_device)
        return;
    close();
    emit lost(QStringLiteral("read error"));
}

QStringList ControlThink::availableSticks()
{
    QStringList sticks;
    hid_device_info* devices = hid_enumerate(VendorId, ProductId);
    for (hid_device_info* d = devices; d; d = d->next) {
        const QString serial = d->serial_number ? QString::fromWCharArray(d->serial_number) : QString();
        qCDebug(lcMeshlink).noquote() << QStringLiteral("ControlThink::availableSticks / ") << serial;
        sticks << serial;
    }
    hid_free_enumeration(devices);
    if (sticks.isEmpty())
        qCDebug(lcMeshlink).noquote() << QStringLiteral("ControlThink::exists / no devices");
    return sticks;
}

} // namespace Meshlink
