#include "cm11lua.h"

#include "script/ilua.h"
#include "script/luafunctions.h"
#include "x10serial.h"
#include "x10serialplugindevice.h"
#include "zandor/izandor6.h"

#include <QDebug>
#include <QPointer>

namespace
{
CM11Lua* self(lua_State* L)
{
    return static_cast<CM11Lua*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int toInt(lua_State* L, int idx)
{
    return lua_isnumber(L, idx) ? int(lua_tointeger(L, idx)) : 0;
}

int fail(lua_State* L, const char* message)
{
    lua_pushnil(L);
    lua_pushstring(L, message);
    return 2;
}

enum Kind { UnitCommand, HouseCommand, StepCommand };
} // namespace

struct CM11LuaFunctions {
    // The completion bound to a Lua callback reference, or empty without one.
    static X10serial::Callback completion(CM11Lua* lua, int ref)
    {
        if (ref == LUA_NOREF)
            return nullptr;
        QPointer<CM11Lua> guard(lua);
        const quint64 generation = lua->m_generation;
        return [guard, ref, generation](bool ok) {
            if (guard)
                guard->callback(ok, ref, generation);
        };
    }

    static int command(lua_State* L, Kind kind, X10Defs::X10Function f)
    {
        CM11Lua* lua = self(L);
        const QString port = luaP_toString(L, 1);
        const QString house = luaP_toString(L, 2);
        const int unit = kind == HouseCommand ? 0 : toInt(L, 3);
        const int steps = kind == StepCommand ? toInt(L, 4) : 0;
        const int cbIndex = kind == HouseCommand ? 3 : kind == StepCommand ? 5 : 4;
        const int ref = lua_isnoneornil(L, cbIndex) ? LUA_NOREF : luaP_ref(L, cbIndex);
        X10serial* engine = lua->m_device ? lua->m_device->findInterface(port) : nullptr;
        if (!engine) {
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
            return fail(L, "Could not find requested CM11");
        }
        if (house.isEmpty()) {
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
            return fail(L, "Must pass a house code.");
        }
        const char h = house.at(0).unicode() > 0xFF ? char(0) : char(house.at(0).unicode());
        const quint8 u = quint8(unit & 0xFF);
        const quint8 s = quint8(steps & 0xFF);
        const X10serial::Callback cb = completion(lua, ref);
        bool ok = false;
        switch (f) {
        case X10Defs::On:
            ok = engine->on(h, u, cb);
            break;
        case X10Defs::Off:
            ok = engine->off(h, u, cb);
            break;
        case X10Defs::Dim:
            ok = engine->dim(h, u, s, cb);
            break;
        case X10Defs::Bright:
            ok = engine->bright(h, u, s, cb);
            break;
        case X10Defs::AllOff:
            ok = engine->allUnitsOff(h, cb);
            break;
        case X10Defs::AllLightsOff:
            ok = engine->allLightsOff(h, cb);
            break;
        case X10Defs::AllLightsOn:
            ok = engine->allLightsOn(h, cb);
            break;
        case X10Defs::StatusRequest:
            ok = engine->deviceStatus(h, u, cb);
            break;
        case X10Defs::HailRequest:
            ok = engine->hail(h, u, cb);
            break;
        default:
            break;
        }
        if (!ok)
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
        lua_pushboolean(L, ok);
        return 1;
    }

    static int on(lua_State* L) { return command(L, UnitCommand, X10Defs::On); }
    static int off(lua_State* L) { return command(L, UnitCommand, X10Defs::Off); }
    static int allUnitsOff(lua_State* L) { return command(L, HouseCommand, X10Defs::AllOff); }
    static int allLightsOff(lua_State* L) { return command(L, HouseCommand, X10Defs::AllLightsOff); }
    static int allLightsOn(lua_State* L) { return command(L, HouseCommand, X10Defs::AllLightsOn); }
    static int dim(lua_State* L) { return command(L, StepCommand, X10Defs::Dim); }
    static int bright(lua_State* L) { return command(L, StepCommand, X10Defs::Bright); }
    static int deviceStatus(lua_State* L) { return command(L, UnitCommand, X10Defs::StatusRequest); }
    static int hail(lua_State* L) { return command(L, UnitCommand, X10Defs::HailRequest); }

    static int sendBinary(lua_State* L)
    {
        CM11Lua* lua = self(L);
        const QString port = luaP_toString(L, 1);
        QByteArray bytes;
        if (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER) {
            size_t length = 0;
            // A copy, so a number argument is not converted in place.
            lua_pushvalue(L, 2);
            const char* data = lua_tolstring(L, -1, &length);
            bytes = QByteArray(data, int(length));
            lua_pop(L, 1);
        }
        const int ref = lua_isnoneornil(L, 3) ? LUA_NOREF : luaP_ref(L, 3);
        X10serial* engine = lua->m_device ? lua->m_device->findInterface(port) : nullptr;
        if (!engine) {
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
            return fail(L, "Could not find requested CM11");
        }
        lua_pushboolean(L, engine->sendBinary(bytes, completion(lua, ref)));
        return 1;
    }

    static int getList(lua_State* L)
    {
        CM11Lua* lua = self(L);
        lua_newtable(L);
        if (!lua->m_device)
            return 1;
        int index = 1;
        for (X10serial* engine : lua->m_device->interfaces()) {
            luaP_pushString(L, engine->portName());
            lua_rawseti(L, -2, index++);
        }
        return 1;
    }

    static int registerForX10Events(lua_State* L)
    {
        CM11Lua* lua = self(L);
        const int ref = luaP_ref(L, 1);
        const int id = lua->m_nextId++;
        lua->m_registrations.insert(id, ref);
        lua_pushinteger(L, id);
        return 1;
    }

    static int unregisterFromX10Events(lua_State* L)
    {
        CM11Lua* lua = self(L);
        const int id = toInt(L, 1);
        auto it = lua->m_registrations.find(id);
        if (it != lua->m_registrations.end()) {
            luaL_unref(L, LUA_REGISTRYINDEX, it.value());
            lua->m_registrations.erase(it);
        }
        return 0;
    }
};

CM11Lua::CM11Lua(QObject* parent)
    : QObject(parent)
{
}

void CM11Lua::setHost(IZandor6* host)
{
    m_host = host;
}

void CM11Lua::setDevice(X10serialPluginDevice* device)
{
    m_device = device;
    connect(device, SIGNAL(brightEvent(QStringList, int)), this, SLOT(onBrightEvent(QStringList, int)));
    connect(device, SIGNAL(dimEvent(QStringList, int)), this, SLOT(onDimEvent(QStringList, int)));
    connect(device, SIGNAL(commandEvent(QStringList, X10Defs::X10Function)), this,
        SLOT(onCommandEvent(QStringList, X10Defs::X10Function)));
}

void CM11Lua::bindLua(lua_State* L, bool open)
{
    if (open) {
        m_generation = ++m_openings;
        static const luaL_Reg functions[] = { { "on", CM11LuaFunctions::on },
            { "off", CM11LuaFunctions::off }, { "allUnitsOff", CM11LuaFunctions::allUnitsOff },
            { "allLightsOff", CM11LuaFunctions::allLightsOff },
            { "allLightsOn", CM11LuaFunctions::allLightsOn }, { "dim", CM11LuaFunctions::dim },
            { "bright", CM11LuaFunctions::bright }, { "deviceStatus", CM11LuaFunctions::deviceStatus },
            { "hail", CM11LuaFunctions::hail }, { "sendBinary", CM11LuaFunctions::sendBinary },
            { "getList", CM11LuaFunctions::getList },
            { "registerForX10Events", CM11LuaFunctions::registerForX10Events },
            { "unregisterFromX10Events", CM11LuaFunctions::unregisterFromX10Events }, { nullptr, nullptr } };
        lua_pushlightuserdata(L, this);
        luaL_openlib(L, "x10serial", functions, 1);
        static const luaP_Const commands[] = { { "AllOff", 0 }, { "AllLightsOn", 1 }, { "On", 2 },
            { "Off", 3 }, { "Dim", 4 }, { "Bright", 5 }, { "AllLightsOff", 6 }, { "ExtendedCode", 7 },
            { "HailRequest", 8 }, { "HailAck", 9 }, { "PresetDim1", 10 }, { "PresetDim2", 11 },
            { "ExtendedDataTransfer", 12 }, { "StatusOn", 13 }, { "StatusOff", 14 }, { "StatusRequest", 15 },
            { nullptr, 0 } };
        luaP_register_constants(L, "commands", commands);
        lua_newtable(L);
        for (int i = 0; i < 16; ++i) {
            lua_pushinteger(L, X10Defs::x10Codes[i]);
            lua_rawseti(L, -2, i + 1);
        }
        lua_setfield(L, -2, "deviceCodes");
        lua_newtable(L);
        for (int i = 0; i < 16; ++i) {
            const char letter[2] = { char('A' + i), 0 };
            lua_pushinteger(L, X10Defs::x10Codes[i]);
            lua_setfield(L, -2, letter);
        }
        lua_setfield(L, -2, "houseCodes");
        lua_pop(L, 1);
        return;
    }
    for (int ref : qAsConst(m_registrations))
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
    m_registrations.clear();
    m_generation = 0;
    lua_pushnil(L);
    lua_setglobal(L, "x10serial");
}

void CM11Lua::callback(bool ok, int ref, quint64 generation)
{
    if (ref == LUA_NOREF || !m_host)
        return;
    QSharedPointer<Nortavex::Script::ILua> lua = m_host->getLua(QStringLiteral("CM11Lua::callback"));
    if (!lua)
        return;
    if (generation != m_generation) {
        // Taken in a Lua state that has been closed since: the reference means nothing now.
        qCDebug(x10serialLog) << "CM11Lua::callback / dropped a completion of a closed Lua state.";
        return;
    }
    lua_State* L = lua->state();
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_isfunction(L, -1)) {
        lua_pushboolean(L, ok);
        QString error;
        if (!lua->pcall(1, 1, QStringLiteral("CM11Lua::callback"), error))
            qCDebug(x10serialLog).noquote() << "CM11Lua::callback / error" << error;
    } else {
        qCDebug(x10serialLog) << "CM11Lua::callback / not a function.";
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    lua_settop(L, 0);
}

void CM11Lua::onDimEvent(QStringList addresses, int percent)
{
    deliver("CM11Lua::onDimEvent", addresses, { int(X10Defs::Dim), percent });
}

void CM11Lua::onBrightEvent(QStringList addresses, int percent)
{
    deliver("CM11Lua::onBrightEvent", addresses, { int(X10Defs::Bright), percent });
}

void CM11Lua::onCommandEvent(QStringList addresses, X10Defs::X10Function f)
{
    deliver("CM11Lua::onCommandEvent", addresses, { int(f) });
}

void CM11Lua::deliver(const char* owner, const QStringList& addresses, const QList<int>& values)
{
    if (m_registrations.isEmpty() || !m_host)
        return;
    QSharedPointer<Nortavex::Script::ILua> lua = m_host->getLua(QString::fromLatin1(owner));
    if (!lua)
        return;
    const QMap<int, int> registrations = m_registrations;
    for (int ref : registrations)
        luaEventCallback(lua, ref, addresses, values);
}

void CM11Lua::luaEventCallback(
    QSharedPointer<Nortavex::Script::ILua> lua, int ref, QList<QString> addresses, QList<int> values)
{
    lua_State* L = lua->state();
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (!lua_isfunction(L, -1)) {
        qCDebug(x10serialLog) << "CM11Lua::luaEventCallback / registered value is not a function.";
        lua_settop(L, 0);
        return;
    }
    lua_newtable(L);
    for (int i = 0; i < addresses.size(); ++i) {
        luaP_pushString(L, addresses.at(i));
        lua_rawseti(L, -2, i + 1);
    }
    for (int value : values)
        lua_pushinteger(L, value);
    QString error;
    if (!lua->pcall(values.size() + 1, 0, QStringLiteral("CM11Lua::luaEventCallback"), error))
        qCDebug(x10serialLog).noquote() << "CM11Lua::luaEventCallback / error" << error;
    lua_settop(L, 0);
}
