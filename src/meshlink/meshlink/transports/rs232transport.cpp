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

bool RS232Transport::open()
{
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

void RS232Transport::onDataAvailable()
{
    while (m_port.bytesAvailable() > 0) {
        const QByteArray bytes = m_port.readAll();
        qCDebug(lcMeshlinkFrames).noquote()
            << QStringLiteral("RS232Transport::onDataAvailable receiving / ") << m_receiveLog.feed(bytes);
        emit receive(bytes);
    }
}

} // namespace Meshlink
