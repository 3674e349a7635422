#include "script/luafunctions.h"
#include "script/boundedlib.h"
#include "script/runguard.h"
#include "zandor/izandor6.h"

#include <QDebug>

#include "scriptlogging.h"
#include <cstring>

namespace
{

// Message handler of luaP_pcall: string messages get the stack traceback appended; other error
// values pass unchanged so callers can still inspect them.
int tracebackHandler(lua_State* L)
{
    if (!lua_isstring(L, 1))
        return 1;
    // Raw: an error is not the moment to run a script's metamethods.
    lua_pushliteral(L, "debug");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 1;
    }
    lua_pushliteral(L, "traceback");
    lua_rawget(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

// The handler for a run: one closure per state, kept in the registry, instead of a new one for
// every run (a state the guard did not make gets a new one each time).
void pushHandler(lua_State* L)
{
    Nortavex::Script::RunGuard::RunSlots* run = Nortavex::Script::RunGuard::runSlotsOf(L);
    if (run && run->handlerRef != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, run->handlerRef);
        if (lua_tocfunction(L, -1) == tracebackHandler)
            return;
        // Something else took the slot's place: made again.
        lua_pop(L, 1);
    }
    lua_pushcfunction(L, tracebackHandler);
    if (run) {
        lua_pushvalue(L, -1);
        run->handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

QString errorText(lua_State* L, int idx)
{
    if (lua_type(L, idx) == LUA_TSTRING || lua_type(L, idx) == LUA_TNUMBER)
        return luaP_toString(L, idx);
    return QStringLiteral("(error object is a %1 value)").arg(QString::fromLatin1(luaL_typename(L, idx)));
}

int setTable(lua_State* L)
{
    // table, key, value
    lua_settable(L, 1);
    return 0;
}

int getTable(lua_State* L)
{
    // table, key
    lua_gettable(L, 1);
    return 1;
}

int absoluteIndex(lua_State* L, int index)
{
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

// The nargs values on the stack top are the arguments of function.
bool callProtected(
    lua_State* L, lua_CFunction function, int nargs, int nresults, IZandor6* host, const QString& source)
{
    lua_pushcfunction(L, function);
    lua_insert(L, -nargs - 1);
    QString error;
    if (luaP_pcall(L, nargs, nresults, host, source, error))
        return true;
    lua_pop(L, 1);
    qCDebug(lcScript).noquote() << source << "/" << error;
    if (host)
        host->log(IZandor6::Error, source, error, QString(), 0);
    return false;
}

bool setIn(lua_State* L, int table, const char* key, IZandor6* host, const QString& source)
{
    table = absoluteIndex(L, table);
    lua_pushvalue(L, table);
    lua_pushstring(L, key);
    lua_pushvalue(L, -3);
    lua_remove(L, -4);
    return callProtected(L, setTable, 3, 0, host, source);
}

bool getFrom(lua_State* L, int table, const char* key, IZandor6* host, const QString& source)
{
    table = absoluteIndex(L, table);
    lua_pushvalue(L, table);
    lua_pushstring(L, key);
    if (callProtected(L, getTable, 2, 1, host, source))
        return true;
    lua_pushnil(L);
    return false;
}

} // namespace

bool luaP_setGlobal(lua_State* L, const char* name, IZandor6* host, const QString& source)
{
    return setIn(L, LUA_GLOBALSINDEX, name, host, source);
}

bool luaP_setField(lua_State* L, int index, const char* key, IZandor6* host, const QString& source)
{
    return setIn(L, index, key, host, source);
}

bool luaP_getGlobal(lua_State* L, const char* name, IZandor6* host, const QString& source)
{
    return getFrom(L, LUA_GLOBALSINDEX, name, host, source);
}

bool luaP_getField(lua_State* L, int index, const char* key, IZandor6* host, const QString& source)
{
    return getFrom(L, index, key, host, source);
}

bool luaP_pcall(lua_State* L, int nargs, int nresults, IZandor6* host, const QString& source, QString& error)
{
    Q_UNUSED(host)
    if (!L) {
        error = QStringLiteral("luaP_pcall / no Lua state (%1)").arg(source);
        return false;
    }
    if (nargs < 0 || lua_gettop(L) < nargs + 1 || (nresults < 0 && nresults != LUA_MULTRET)
        || !lua_checkstack(L, (nresults > 0 ? nresults : 0) + 2)) {
        // Nothing callable where the caller says; still leave exactly one value for the caller to pop.
        error = QStringLiteral("luaP_pcall / bad call: %1 argument(s) on a stack of %2 (%3)")
                    .arg(nargs)
                    .arg(lua_gettop(L))
                    .arg(source);
        lua_pushstring(L, error.toUtf8().constData());
        return false;
    }
    const int base = lua_gettop(L) - nargs;
    pushHandler(L);
    lua_insert(L, base);
    Nortavex::Script::RunGuard::Run run(L);
    const int status = lua_pcall(L, nargs, nresults, base);
    // Proxies' finalizers that the run's collections queued run within its budget; after a
    // stopped run they wait for the next.
    if (status == 0)
        Nortavex::Script::runPendingFinalizers(L);
    run.finished(status);
    lua_remove(L, base);
    if (status == 0)
        return true;
    const QByteArray stopped = run.stopText();
    if (!stopped.isEmpty()) {
        // The run was ended as a memory error; say why instead.
        lua_pop(L, 1);
        lua_pushfstring(L, "%s: %s", source.toUtf8().constData(), stopped.constData());
    }
    error = errorText(L, -1);
    return false;
}

int luaP_ref(lua_State* L, int idx)
{
    if (!L)
        return LUA_NOREF;
    const int type = lua_type(L, idx);
    if (type == LUA_TNONE || type == LUA_TNIL)
        return LUA_NOREF;
    lua_pushvalue(L, idx);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

QString luaP_toString(lua_State* L, int idx)
{
    return luaP_toString(L, idx, QString());
}

QString luaP_toString(lua_State* L, int idx, const QString& def)
{
    if (!L)
        return def;
    const int type = lua_type(L, idx);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return def;
    // Convert a copy: converting a number in place would upset a running lua_next.
    lua_pushvalue(L, idx);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    const QString result = QString::fromUtf8(text, int(length));
    lua_pop(L, 1);
    return result;
}

void luaP_pushString(lua_State* L, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    lua_pushlstring(L, bytes.constData(), size_t(bytes.size()));
}

QByteArray luaP_toByteArray(lua_State* L, int idx)
{
    return luaP_toByteArray(L, idx, QByteArray());
}

QByteArray luaP_toByteArray(lua_State* L, int idx, const QByteArray& def)
{
    if (!L || lua_type(L, idx) != LUA_TSTRING)
        return def;
    size_t length = 0;
    const char* bytes = lua_tolstring(L, idx, &length);
    return QByteArray(bytes, int(length));
}

void luaP_pushByteArray(lua_State* L, const QByteArray& bytes)
{
    lua_pushlstring(L, bytes.constData(), size_t(bytes.size()));
}

void luaP_register_constants(lua_State* L, const char* name, const luaP_Const* list)
{
    if (!L || !list)
        return;
    if (!lua_istable(L, -1)) {
        qCDebug(lcScript) << "luaP_register_constants / no table on the stack top.";
        return;
    }
    if (name)
        lua_newtable(L);
    for (const luaP_Const* entry = list; entry->name; ++entry) {
        lua_pushinteger(L, entry->value);
        lua_setfield(L, -2, entry->name);
    }
    if (name)
        lua_setfield(L, -2, name);
}

void luaP_register_constants(lua_State* L, const luaP_Const* list)
{
    luaP_register_constants(L, nullptr, list);
}

void luaP_registerMetaData(lua_State* L, const char* typeName, const luaL_Reg* methods)
{
    luaL_newmetatable(L, typeName);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    if (methods)
        luaL_register(L, nullptr, methods);
}

bool luaP_checkArguments(lua_State* L, const char* rule)
{
    if (!rule)
        rule = "";
    const int expected = int(std::strlen(rule));
    const int given = lua_gettop(L);
    if (expected != given)
        return luaL_error(L, "This function requires %d parameter(s), not %d.", expected, given) != 0;
    for (int i = 1; i <= given; ++i) {
        const int type = lua_type(L, i);
        const char* typeName = luaL_typename(L, i);
        switch (rule[i - 1]) {
        case 'n':
            if (!lua_isnumber(L, i))
                return luaL_error(L, "Parameter %d must be a number, not a %s.", i, typeName) != 0;
            break;
        case 'N':
            if (!lua_isnumber(L, i) && type != LUA_TNIL)
                return luaL_error(L, "Parameter %d must be a number or nil, not a %s.", i, typeName) != 0;
            break;
        case 's':
            if (!lua_isstring(L, i))
                return luaL_error(L, "Parameter %d must be a string, not a %s.", i, typeName) != 0;
            break;
        case 'S':
            if (!lua_isstring(L, i) && type != LUA_TNIL)
                return luaL_error(L, "Parameter %d must be a string or nil, not a %s.", i, typeName) != 0;
            break;
        case 'b':
            if (type != LUA_TNUMBER && type != LUA_TBOOLEAN)
                return luaL_error(L, "Parameter %d must be a number or boolean, not a %s.", i, typeName) != 0;
            break;
        case 'f':
            if (type != LUA_TFUNCTION)
                return luaL_error(L, "Parameter %d must be a function, not a %s.", i, typeName) != 0;
            break;
        case 'F':
            if (type != LUA_TFUNCTION && type != LUA_TNIL)
                return luaL_error(L, "Parameter %d must be a function or nil, not a %s.", i, typeName) != 0;
            break;
        case 'c': {
            if (!lua_isstring(L, i))
                return luaL_error(L, "Parameter %d must be a string, not a %s.", i, typeName) != 0;
            lua_pushvalue(L, i);
            lua_tostring(L, -1); // a number names the global of its text
            lua_rawget(L, LUA_GLOBALSINDEX);
            const bool isFunction = lua_isfunction(L, -1);
            lua_pop(L, 1);
            if (!isFunction)
                return luaL_error(L, "Parameter %d must be a valid function name.", i) != 0;
            break;
        }
        default:
            return luaL_error(L, "Error in parameter definitions (%s) at %d.", rule, i) != 0;
        }
    }
    return true;
}
