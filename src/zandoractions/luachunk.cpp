#include "luachunk.h"

#include "script/chunkcache.h"
#include "script/ilua.h"
#include "shared/basenode.h"
#include "zandor/izandor6.h"

bool runNodeChunk(IZandor6* host, Nortavex::Script::ILua& lua, const QSharedPointer<Nortavex::BaseNode>& node,
    const QString& text, const QString& parseSource, const QString& callSource)
{
    const QString chunkName = node->name();
    QString error;
    // The compiled chunk is kept per node, so a condition run often is not compiled each time.
    if (!Nortavex::Script::ChunkCache::load(lua, node.data(), text, chunkName, error)) {
        host->log(IZandor6::Error, parseSource, error, node);
        lua_settop(lua.state(), 0);
        return false;
    }
    if (!lua.pcall(0, 1, chunkName, error)) {
        host->log(IZandor6::Error, callSource, error, node);
        lua_settop(lua.state(), 0);
        return false;
    }
    return true;
}
