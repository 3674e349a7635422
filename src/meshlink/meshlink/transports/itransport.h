#pragma once

#include <QByteArray>
#include <QObject>

namespace Meshlink
{

// The byte pipe to the controller chip. Knows nothing of frames.
class ITransport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ITransport() override = default;

    virtual bool isConnected() = 0;
    virtual bool open() = 0;
    virtual bool close() = 0;

public slots:
    virtual bool send(const QByteArray& bytes) = 0;

signals:
    void receive(QByteArray data);
    void connected();
    void disconnected();
};

} // namespace Meshlink
