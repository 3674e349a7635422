#include "script/chunkcache.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QVector>

namespace Nortavex
{
namespace Script
{

    namespace
    {

        const char cacheKey[] = "Nortavex.Script.chunks";

        // The C++ half of one state's cache: which text each owner's kept function was compiled
        // from, and the owners destroyed since the last look-up. Freed with the state.
        class Chunks : public QObject
        {
        public:
            struct Entry {
                QString text;
                QString chunkName;
                int ref;
            };
            QHash<const QObject*, Entry> entries;
            // Filled from the destroyed signal, which may come outside the Lua lock.
            QMutex deadMutex;
            QVector<const QObject*> dead;
        };

        int collectChunks(lua_State* L)
        {
            delete *static_cast<Chunks**>(lua_touserdata(L, 1));
            return 0;
        }

        Chunks* chunksOf(lua_State* L, bool create)
        {
            lua_getfield(L, LUA_REGISTRYINDEX, cacheKey);
            Chunks* chunks = lua_isuserdata(L, -1) ? *static_cast<Chunks**>(lua_touserdata(L, -1)) : nullptr;
            lua_pop(L, 1);
            if (chunks || !create)
                return chunks;
            chunks = new Chunks;
            *static_cast<Chunks**>(lua_newuserdata(L, sizeof(Chunks*))) = chunks;
            lua_newtable(L);
            lua_pushcfunction(L, collectChunks);
            lua_setfield(L, -2, "__gc");
            lua_setmetatable(L, -2);
            lua_setfield(L, LUA_REGISTRYINDEX, cacheKey);
            return chunks;
        }

        // Owners destroyed since the last call give back their functions first, before an owner
        // born at the same address could find them.
        void dropDead(lua_State* L, Chunks& chunks)
        {
            QVector<const QObject*> dead;
            {
                QMutexLocker lock(&chunks.deadMutex);
                dead.swap(chunks.dead);
            }
            for (const QObject* owner : qAsConst(dead)) {
                auto it = chunks.entries.find(owner);
                if (it == chunks.entries.end())
                    continue;
                luaL_unref(L, LUA_REGISTRYINDEX, it->ref);
                chunks.entries.erase(it);
            }
        }

    } // namespace

    bool ChunkCache::load(
        ILua& lua, QObject* owner, const QString& text, const QString& chunkName, QString& error)
    {
        lua_State* L = lua.state();
        if (!owner)
            return lua.load(text.toLatin1(), chunkName, error);
        Chunks* chunks = chunksOf(L, true);
        dropDead(L, *chunks);
        auto it = chunks->entries.find(owner);
        if (it != chunks->entries.end() && it->text == text && it->chunkName == chunkName) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, it->ref);
        } else {
            if (!lua.load(text.toLatin1(), chunkName, error))
                return false;
            lua_pushvalue(L, -1);
            const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
            if (it != chunks->entries.end()) {
                luaL_unref(L, LUA_REGISTRYINDEX, it->ref);
                *it = Chunks::Entry { text, chunkName, ref };
            } else {
                chunks->entries.insert(owner, Chunks::Entry { text, chunkName, ref });
                QObject::connect(
                    owner, &QObject::destroyed, chunks,
                    [chunks, owner]() {
                        QMutexLocker lock(&chunks->deadMutex);
                        chunks->dead.append(owner);
                    },
                    Qt::DirectConnection);
            }
        }
        // A script may have changed its own environment (setfenv) on an earlier run.
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        lua_setfenv(L, -2);
        return true;
    }

    int ChunkCache::size(lua_State* L)
    {
        Chunks* chunks = chunksOf(L, false);
        if (!chunks)
            return 0;
        dropDead(L, *chunks);
        return chunks->entries.size();
    }

} // namespace Script
} // namespace Nortavex
