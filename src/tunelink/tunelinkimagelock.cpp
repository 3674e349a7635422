#include "tunelinkimagelock.h"

namespace Nortavex
{

QRecursiveMutex& tunelinkImageLock()
{
    static QRecursiveMutex lock;
    return lock;
}

} // namespace Nortavex
