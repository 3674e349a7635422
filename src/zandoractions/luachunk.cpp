#include "luachunk.h"

#include "script/ilua.h"
#include "shared/basenode.h"
#include "zandor/izandor6.h"

bool runNodeChunk(IZandor6* host, Nortavex::Script::ILua& lua, const QSharedPointer<Nortavex::BaseNode>& node,
    const QString& text, const QString& parseSource, const QString& callSource)
{
    const QString chunkName = node->name();
    QString error;
    if (!lua.load(text.toLatin1(), chunkName, error)) {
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
