#pragma once

#include "meshlink/serialapi/framing.h"

#include <QSharedPointer>

namespace Meshlink
{

// One request/response exchange with the chip. Emitting done() is its last act: the
// dispatcher lets go of it then.
class ITransaction : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ITransaction() override = default;

    virtual void start() = 0;
    // Abandons the exchange; false when it cannot be stopped now.
    virtual bool stop() = 0;

public slots:
    virtual bool receive(Meshlink::Framing::FrameTypes type, const QByteArray& payload) = 0;

signals:
    void done(Meshlink::ITransaction* self);
    void send(Meshlink::Framing::FrameTypes type, QByteArray payload);
};

typedef QSharedPointer<ITransaction> ITransactionPtr;

} // namespace Meshlink

Q_DECLARE_METATYPE(Meshlink::ITransactionPtr)
