#pragma once

#include "meshlink/logsafe.h"
#include "meshlink/transports/itransport.h"

#include <QSerialPort>

namespace Meshlink
{

// A controller chip on a serial port (COM port or USB serial adapter), 115200 8N1.
class RS232Transport : public ITransport
{
    Q_OBJECT
public:
    RS232Transport(const QString& portName, QObject* parent);
    ~RS232Transport() override;

    bool isConnected() override;
    bool open() override;
    bool close() override;
    QString errorString() const override;

public slots:
    bool send(const QByteArray& bytes) override;
    void onDataAvailable();
    void onError(QSerialPort::SerialPortError error);

private:
    QSerialPort m_port;
    FrameLogFilter m_receiveLog;
    // Why the open port broke, kept across the close that follows.
    QString m_lostReason;
};

} // namespace Meshlink
