#pragma once

#include "tunelinkglobal.h"

#include <QRecursiveMutex>

namespace Nortavex
{

// Qt Quick may ask the image provider for a picture from its loading thread. Every change of a
// picture, and of the lists the lookup walks (servers, zones, page items), happens under this
// lock, and the lookup takes it too. Recursive, so a locked change may call another.
TUNELINK_EXPORT QRecursiveMutex& tunelinkImageLock();

} // namespace Nortavex
