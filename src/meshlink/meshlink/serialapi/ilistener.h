#pragma once

#include "meshlink/serialapi/framing.h"

#include <QSharedPointer>

namespace Meshlink
{

// Receives the frames from the chip that no transaction takes.
class IListener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~IListener() override = default;

public slots:
    virtual bool receive(Meshlink::Framing::FrameTypes type, const QByteArray& payload) = 0;

signals:
    void done(Meshlink::IListener* self);
};

typedef QSharedPointer<IListener> IListenerPtr;

} // namespace Meshlink
