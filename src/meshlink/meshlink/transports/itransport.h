#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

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
    // Why the last open or transfer failed, in the operating system's words; empty when unknown.
    virtual QString errorString() const { return QString(); }

public slots:
    virtual bool send(const QByteArray& bytes) = 0;

signals:
    void receive(QByteArray data);
    void connected();
    void disconnected();
    // The pipe broke while open (the device was pulled out or failed); it has been closed
    // already, and disconnected() came before this. The reason in the operating system's words.
    void lost(QString reason);
};

} // namespace Meshlink
