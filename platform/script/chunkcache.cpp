#include "script/chunkcache.h"

#include "script/runguard.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QVector>

#include <atomic>

namespace Nortavex
{
namespace Script
{

    namespace
    {

        const char cacheKey[] = "Nortavex.Script.chunks";

        // The owner's text is mostly the very string the entry was made from: compared by its
        // data first, by its characters only when that differs.
        bool sameText(const QString& a, const QString& b)
        {
            return a.constData() == b.constData() ? a.size() == b.size() : a == b;
        }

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
            // Set with `dead`: a look-up takes the mutex only when an owner has gone.
            std::atomic<bool> anyDead { false };
        };

        int collectChunks(lua_State* L)
        {
            Chunks* chunks = *static_cast<Chunks**>(lua_touserdata(L, 1));
            RunGuard::RunSlots* run = RunGuard::runSlotsOf(L);
            if (run && run->chunks == chunks)
                run->chunks = nullptr;
            delete chunks;
            return 0;
        }

        Chunks* chunksOf(lua_State* L, bool create)
        {
            // A state of the guard keeps the table at hand; the registry is asked only once.
            RunGuard::RunSlots* run = RunGuard::runSlotsOf(L);
            if (run && run->chunks)
                return static_cast<Chunks*>(run->chunks);
            lua_getfield(L, LUA_REGISTRYINDEX, cacheKey);
            Chunks* chunks = lua_isuserdata(L, -1) ? *static_cast<Chunks**>(lua_touserdata(L, -1)) : nullptr;
            lua_pop(L, 1);
            if (chunks && run)
                run->chunks = chunks;
            if (chunks || !create)
                return chunks;
            chunks = new Chunks;
            *static_cast<Chunks**>(lua_newuserdata(L, sizeof(Chunks*))) = chunks;
            lua_newtable(L);
            lua_pushcfunction(L, collectChunks);
            lua_setfield(L, -2, "__gc");
            lua_setmetatable(L, -2);
            lua_setfield(L, LUA_REGISTRYINDEX, cacheKey);
            if (run)
                run->chunks = chunks;
            return chunks;
        }

        // Owners destroyed since the last call give back their functions first, before an owner
        // born at the same address could find them.
        void dropDead(lua_State* L, Chunks& chunks)
        {
            if (!chunks.anyDead.load(std::memory_order_acquire))
                return;
            QVector<const QObject*> dead;
            {
                QMutexLocker lock(&chunks.deadMutex);
                dead.swap(chunks.dead);
                chunks.anyDead.store(false, std::memory_order_relaxed);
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
        if (it != chunks->entries.end() && sameText(it->text, text) && sameText(it->chunkName, chunkName)) {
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
                        chunks->anyDead.store(true, std::memory_order_release);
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
