#include "folderwatcher.h"

#include "script/ilua.h"
#include "script/luafunctions.h"
#include "zandor/izandor6.h"

#include "systemactionslogging.h"
#include <QDebug>

namespace
{
const char* const TypeName = "FileSystemWatcher.Object";

// The host the scripting core publishes in the state; null while no state is open.
IZandor6* core = nullptr;

FolderWatcher* check(lua_State* L)
{
    return *static_cast<FolderWatcher**>(luaL_checkudata(L, 1, TypeName));
}

void release(lua_State* L, FolderWatcher* watcher)
{
    if (watcher->callbackRef != -2) {
        luaL_unref(L, LUA_REGISTRYINDEX, watcher->callbackRef);
        watcher->callbackRef = -2;
    }
}

int newWatcher(lua_State* L)
{
    auto** slot = static_cast<FolderWatcher**>(lua_newuserdata(L, sizeof(FolderWatcher*)));
    *slot = new FolderWatcher;
    luaL_getmetatable(L, TypeName);
    lua_setmetatable(L, -2);
    return 1;
}

int callback(lua_State* L)
{
    FolderWatcher* watcher = check(L);
    release(L, watcher);
    if (lua_gettop(L) >= 2)
        watcher->callbackRef = luaP_ref(L, 2);
    return 0;
}

int add(lua_State* L)
{
    check(L)->watcher.addPath(luaP_toString(L, 2));
    return 0;
}

int remove(lua_State* L)
{
    check(L)->watcher.removePath(luaP_toString(L, 2));
    return 0;
}

void closeWatcher(lua_State* L, FolderWatcher* watcher)
{
    release(L, watcher);
    const QStringList folders = watcher->watcher.directories();
    if (!folders.isEmpty())
        watcher->watcher.removePaths(folders);
}

int close(lua_State* L)
{
    closeWatcher(L, check(L));
    return 0;
}

int collect(lua_State* L)
{
    auto** slot = static_cast<FolderWatcher**>(luaL_checkudata(L, 1, TypeName));
    if (*slot) {
        closeWatcher(L, *slot);
        (*slot)->deleteLater();
        *slot = nullptr;
    }
    return 0;
}

int pushList(lua_State* L, const QStringList& list)
{
    lua_newtable(L);
    for (int i = 0; i < list.size(); ++i) {
        luaP_pushString(L, list.at(i));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int files(lua_State* L)
{
    return pushList(L, check(L)->watcher.files());
}

// Every watched path: the files, then the folders.
int paths(lua_State* L)
{
    FolderWatcher* watcher = check(L);
    return pushList(L, watcher->watcher.files() + watcher->watcher.directories());
}

const luaL_Reg methods[] = { { "callback", callback }, { "add", add }, { "remove", remove },
    { "close", close }, { "__gc", collect }, { "files", files }, { "paths", paths }, { nullptr, nullptr } };

const luaL_Reg library[] = { { "newFileSystemWatcher", newWatcher }, { nullptr, nullptr } };
} // namespace

FolderWatcher::FolderWatcher()
{
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, &FolderWatcher::directoryChanged);
    connect(&watcher, &QFileSystemWatcher::fileChanged, this, &FolderWatcher::fileChanged);
}

void FolderWatcher::directoryChanged(QString path)
{
    callLua(QStringLiteral("directoryChanged"), path);
}

void FolderWatcher::fileChanged(QString path)
{
    callLua(QStringLiteral("fileChanged"), path);
}

void FolderWatcher::callLua(const QString& kind, const QString& path)
{
    if (!core || callbackRef == -2)
        return;
    auto lua = core->getLua(QStringLiteral("FolderWatcher::") + kind);
    if (!lua)
        return;
    lua_State* L = lua->state();
    lua_rawgeti(L, LUA_REGISTRYINDEX, callbackRef);
    if (lua_isfunction(L, -1)) {
        luaP_pushString(L, kind);
        luaP_pushString(L, path);
        QString error;
        if (!lua->pcall(2, 0, QStringLiteral("FileSystemWatcher::") + kind, error))
            qCDebug(lcSystemActions).noquote()
                << QStringLiteral("FileSystemWatcher::") + kind + QStringLiteral(" / error ") + error;
        lua_settop(L, 0);
    } else {
        lua_pop(L, 1);
    }
}

void FolderWatcher::fileSystemWatcherBinder(lua_State* L, bool open)
{
    if (open) {
        const int top = lua_gettop(L);
        lua_getglobal(L, "zan");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "_core");
            if (lua_isuserdata(L, -1))
                core = static_cast<IZandor6*>(lua_touserdata(L, -1));
        }
        lua_settop(L, top);
        luaP_registerMetaData(L, TypeName, methods);
        lua_pop(L, 1);
        luaL_openlib(L, "os", library, 0);
        lua_settop(L, 0);
        return;
    }
    lua_getglobal(L, "os");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -2, "newFileSystemWatcher");
    }
    lua_settop(L, 0);
    core = nullptr;
}
