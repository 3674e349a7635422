#pragma once

#include "shared/idevicemanagerrequest.h"

#include <QList>
#include <QSharedPointer>
#include <functional>

namespace Nortavex
{

// Looks up the controls that a device-manager path names. The callback runs later on the
// caller's thread with the ids in storage order and whether the path was valid; the third flag
// is unused (false). A caller whose object may be gone by then guards the callback itself.
class IControlIdsByPathCommand : public IDeviceManagerRequest
{
public:
    typedef std::function<void(QList<quint64> ids, bool success, bool unused)> Callback;

    virtual void setControlCB(Callback callback) = 0;
};

typedef QSharedPointer<IControlIdsByPathCommand> ControlIdsByPathCommandPtr;

} // namespace Nortavex
