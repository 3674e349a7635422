#pragma once

#include "shared/event.h"

struct lua_State;

namespace Nortavex
{
namespace EventHelpers
{

    // Pushes one table { device = n, event = "text", modifier = n, payloads = { "text", ... } }
    // onto the Lua stack; a null event gives the same table with empty values.
    void pushEventTable(lua_State* L, EventPtr event);

} // namespace EventHelpers
} // namespace Nortavex
