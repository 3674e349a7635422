#include "tunelinkdefaults.h"

namespace Nortavex
{

TunelinkDefaults& TunelinkDefaults::current()
{
    static TunelinkDefaults defaults;
    return defaults;
}

} // namespace Nortavex
