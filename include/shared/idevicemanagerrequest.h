#pragma once

#include <QSharedPointer>

namespace Nortavex
{

// One device-manager request. The caller starts it at once (execute() or start(), the same) and
// may drop its pointer right away: the request has taken its arguments when it was made and keeps
// itself alive until it is delivered.
class IDeviceManagerRequest
{
public:
    virtual ~IDeviceManagerRequest() = default;

    // False when the request could not be handed on (no connection, or started twice).
    virtual bool execute() = 0;
    bool start() { return execute(); }
};

typedef QSharedPointer<IDeviceManagerRequest> DeviceManagerRequestPtr;

} // namespace Nortavex
