#include "shared/idevicemanagersyncsignals.h"

namespace Nortavex
{

IDeviceManagerSyncSignals::IDeviceManagerSyncSignals(QObject* parent)
    : QObject(parent)
{
}

IDeviceManagerSyncSignals::~IDeviceManagerSyncSignals() = default;

} // namespace Nortavex
