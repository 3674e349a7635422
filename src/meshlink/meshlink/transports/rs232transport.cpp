#include "meshlink/transports/rs232transport.h"
#include "meshlink/logging.h"

#include <QDebug>

namespace Meshlink
{

RS232Transport::RS232Transport(const QString& portName, QObject* parent)
    : ITransport(parent)
{
    m_port.setPortName(portName);
    connect(&m_port, &QSerialPort::aboutToClose, this, &ITransport::disconnected);
    connect(&m_port, &QSerialPort::readyRead, this, &RS232Transport::onDataAvailable);
    connect(&m_port, &QSerialPort::errorOccurred, this, &RS232Transport::onError);
}

RS232Transport::~RS232Transport()
{
    // Closing here still announces disconnected() to whoever listens.
    m_port.close();
}

bool RS232Transport::isConnected()
{
    return m_port.isOpen();
}

QString RS232Transport::errorString() const
{
    return m_lostReason.isEmpty() ? m_port.errorString() : m_lostReason;
}

bool RS232Transport::open()
{
    m_lostReason.clear();
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
    m_port.setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_receiveLog.reset();
    emit connected();
    return true;
}

bool RS232Transport::close()
{
    m_port.close();
    return true;
}

bool RS232Transport::send(const QByteArray& bytes)
{
    if (!m_port.isOpen())
        return false;
    return m_port.write(bytes) == bytes.size();
}

void RS232Transport::onError(QSerialPort::SerialPortError error)
{
    // An adapter that is pulled out reports a resource error (a line that ends like a file, a
    // read error) and stays open: its descriptor then reads as ready for ever, which would spin
    // the event loop. Closing it here hands the port to whoever reopens it.
    if (!m_port.isOpen()
        || (error != QSerialPort::ResourceError && error != QSerialPort::ReadError
            && error != QSerialPort::WriteError))
        return;
    // On removal the port's own text is whatever the last call left in errno ("File exists",
    // "Resource temporarily unavailable"): it would mislead.
    const QString reason = error == QSerialPort::ResourceError ? tr("the device is gone")
        : error == QSerialPort::ReadError                      ? tr("the device cannot be read")
                                                               : tr("the device cannot be written");
    qCDebug(lcMeshlink).noquote() << QStringLiteral("RS232Transport::onError / port lost: ") << reason;
    m_port.close();
    m_lostReason = reason;
    emit lost(reason);
}

void RS232Transport::onDataAvailable()
{
    while (m_port.isOpen() && m_port.bytesAvailable() > 0) {
        const QByteArray bytes = m_port.readAll();
        qCDebug(lcMeshlinkFrames).noquote()
            << QStringLiteral("RS232Transport::onDataAvailable receiving / ") << m_receiveLog.feed(bytes);
        emit receive(bytes);
    }
}

} // namespace Meshlink
