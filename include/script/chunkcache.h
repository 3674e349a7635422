#pragma once
#include "script/ilua.h"

#include <QString>

class QObject;

namespace Nortavex
{
namespace Script
{

    // Compiled Lua chunks of scripts that run again and again (a node's script action or
    // condition), kept in the registry of the state per owner object. A chunk is compiled again
    // when the owner's text or chunk name changed; it is dropped when the owner is destroyed and
    // goes with the state when the state is closed or reset. Compile errors are not kept: a
    // broken text is compiled (and reported by the caller) on every run, as before.
    class ChunkCache
    {
    public:
        // Pushes the function of `text` (Latin-1) for `owner`, as ILua::load would: false with the
        // error and the stack unchanged when it does not compile. Each call gets the chunk with
        // the globals as its environment, as a fresh compile would.
        static bool load(
            ILua& lua, QObject* owner, const QString& text, const QString& chunkName, QString& error);
        // Chunks kept in the state (for tests and measurements).
        static int size(lua_State* L);
    };

} // namespace Script
} // namespace Nortavex
