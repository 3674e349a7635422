// The Lua library "onewire": bus operations by adapter handle, CRC accumulators, advisory locks
// and the device sub-libraries.

#include "onewire/onewire.h"
#include "onewireplugindevice.h"
#include "script/luaapi.h"
#include "script/luafunctions.h"

#include <QByteArray>

namespace
{
// Lengths from scripts are bounded so a negative or huge value cannot size a buffer.
constexpr int MaxLength = 65535;

int handle(lua_State* L)
{
    return int(lua_tointeger(L, 1));
}

int intArg(lua_State* L, int idx)
{
    return int(lua_tointeger(L, idx));
}

bool boolArg(lua_State* L, int idx)
{
    return lua_toboolean(L, idx) != 0;
}

int pushBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

int pushInt(lua_State* L, int value)
{
    lua_pushinteger(L, value);
    return 1;
}

int badRom(lua_State* L)
{
    lua_pushnil(L);
    lua_pushstring(L, "bad ROM id");
    return 2;
}

int owHasOverDrive(lua_State* L)
{
    return pushBool(L, OneWire::owHasOverDrive(handle(L)));
}
int owHasPowerDelivery(lua_State* L)
{
    return pushBool(L, OneWire::owHasPowerDelivery(handle(L)));
}
int owHasProgramPulse(lua_State* L)
{
    return pushBool(L, OneWire::owHasProgramPulse(handle(L)));
}
int owProgramPulse(lua_State* L)
{
    return pushBool(L, OneWire::owProgramPulse(handle(L)));
}
int owLevel(lua_State* L)
{
    return pushInt(L, OneWire::owLevel(handle(L), intArg(L, 2)));
}
int owReadBitPower(lua_State* L)
{
    return pushBool(L, OneWire::owReadBitPower(handle(L), intArg(L, 2)));
}
int owReadByte(lua_State* L)
{
    return pushInt(L, OneWire::owReadByte(handle(L)));
}
int owSpeed(lua_State* L)
{
    return pushInt(L, OneWire::owSpeed(handle(L), intArg(L, 2)));
}
int owTouchBit(lua_State* L)
{
    return pushInt(L, OneWire::owTouchBit(handle(L), intArg(L, 2)));
}
int owTouchByte(lua_State* L)
{
    return pushInt(L, OneWire::owTouchByte(handle(L), intArg(L, 2)));
}
int owWriteByte(lua_State* L)
{
    return pushBool(L, OneWire::owWriteByte(handle(L), intArg(L, 2)));
}
int owWriteBytePower(lua_State* L)
{
    return pushBool(L, OneWire::owWriteBytePower(handle(L), intArg(L, 2)));
}
int owFirst(lua_State* L)
{
    return pushBool(L, OneWire::owFirst(handle(L), boolArg(L, 2), boolArg(L, 3)));
}
int owNext(lua_State* L)
{
    return pushBool(L, OneWire::owNext(handle(L), boolArg(L, 2), boolArg(L, 3)));
}
int owTouchReset(lua_State* L)
{
    return pushBool(L, OneWire::owTouchReset(handle(L)));
}

int owRelease(lua_State* L)
{
    OneWire::owRelease(handle(L));
    return 0;
}

int owSerialNum(lua_State* L)
{
    uchar rom[8] = {};
    if (lua_type(L, 2) == LUA_TSTRING) {
        if (!OneWire::romFromText(luaP_toString(L, 2), rom))
            return badRom(L);
        OneWire::owSerialNum(handle(L), rom, false);
    }
    OneWire::owSerialNum(handle(L), rom, true);
    luaP_pushString(L, OneWire::romToText(rom));
    return 1;
}

int owBlock(lua_State* L)
{
    QByteArray data = luaP_toByteArray(L, 3);
    if (data.size() > MaxLength)
        return pushBool(L, false);
    return pushBool(
        L, OneWire::owBlock(handle(L), boolArg(L, 2), reinterpret_cast<uchar*>(data.data()), data.size()));
}

int setcrc8(lua_State* L)
{
    OneWire::setcrc8(handle(L), uchar(intArg(L, 2)));
    return 0;
}

int setcrc16(lua_State* L)
{
    OneWire::setcrc16(handle(L), ushort16(intArg(L, 2)));
    return 0;
}

int docrc8(lua_State* L)
{
    return pushInt(L, OneWire::docrc8(handle(L), uchar(intArg(L, 2))));
}
int docrc16(lua_State* L)
{
    return pushInt(L, OneWire::docrc16(handle(L), ushort16(intArg(L, 2))));
}

int lockPort(lua_State* L)
{
    return pushBool(L, OneWire::lock(handle(L), luaP_toString(L, 2), intArg(L, 3)));
}

int unlockPort(lua_State* L)
{
    return pushBool(L, OneWire::unlock(handle(L), luaP_toString(L, 2)));
}

int getTemperature10(lua_State* L)
{
    uchar rom[8];
    if (!OneWire::romFromText(luaP_toString(L, 2), rom))
        return badRom(L);
    const int wait = lua_isnumber(L, 3) ? intArg(L, 3) : 1000;
    float celsius = 0;
    if (!OneWire::readTemperature10(handle(L), rom, qBound(0, wait, 60000), &celsius)) {
        lua_pushnil(L);
        lua_pushstring(L, "Could not query node");
        return 2;
    }
    lua_pushnumber(L, celsius);
    return 1;
}

int getTemperature26(lua_State* L)
{
    uchar rom[8];
    if (!OneWire::romFromText(luaP_toString(L, 2), rom))
        return badRom(L);
    float celsius = 0;
    OneWire::readTemperature26(handle(L), rom, &celsius);
    lua_pushnumber(L, celsius);
    return 1;
}

int readAtoD26(lua_State* L)
{
    uchar rom[8];
    if (!OneWire::romFromText(luaP_toString(L, 3), rom))
        return badRom(L);
    float volts = 0;
    OneWire::readAtoD26(handle(L), boolArg(L, 2), rom, &volts);
    lua_pushnumber(L, volts);
    return 1;
}

int readCounter1D(lua_State* L)
{
    uchar rom[8];
    if (!OneWire::romFromText(luaP_toString(L, 2), rom))
        return badRom(L);
    quint32 count = 0;
    const bool ok = OneWire::readCounter1D(handle(L), rom, intArg(L, 3), &count);
    lua_pushboolean(L, ok);
    lua_pushnumber(L, count);
    return 2;
}

int readSwitch12(lua_State* L)
{
    uchar rom[8];
    if (!OneWire::romFromText(luaP_toString(L, 2), rom))
        return badRom(L);
    // The ROM id becomes the port's current one, as the read addresses it.
    OneWire::owSerialNum(handle(L), rom, false);
    return pushInt(L, OneWire::readSwitch12(handle(L), rom, intArg(L, 3)));
}

int setSwitch12(lua_State* L)
{
    uchar rom[8];
    if (!OneWire::romFromText(luaP_toString(L, 2), rom))
        return badRom(L);
    // Record order: a, c, b, d, e, f.
    const uchar record[6] = { uchar(intArg(L, 3)), uchar(intArg(L, 5)), uchar(intArg(L, 4)),
        uchar(intArg(L, 6)), uchar(intArg(L, 7)), uchar(intArg(L, 8)) };
    return pushBool(L, OneWire::setSwitch12(handle(L), rom, record));
}

int acquire2480(lua_State* L)
{
    const QByteArray name = luaP_toString(L, 1).toLocal8Bit();
    lua_pushinteger(L, OneWire::acquireDS2480(name.constData()));
    return 1;
}

int acquire2490(lua_State* L)
{
    const QByteArray path = luaP_toString(L, 1).toLocal8Bit();
    lua_pushinteger(L, OneWire::acquireDS2490(path.constData()));
    return 1;
}

int names2490(lua_State* L)
{
    lua_newtable(L);
    int index = 1;
    for (const QString& path : OneWire::listDS2490()) {
        luaP_pushString(L, path);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

const luaL_Reg mainTable[] = { { "owHasOverDrive", owHasOverDrive },
    { "owHasPowerDelivery", owHasPowerDelivery }, { "owHasProgramPulse", owHasProgramPulse },
    { "owProgramPulse", owProgramPulse }, { "owLevel", owLevel }, { "owReadBitPower", owReadBitPower },
    { "owReadByte", owReadByte }, { "owSpeed", owSpeed }, { "owTouchBit", owTouchBit },
    { "owTouchByte", owTouchByte }, { "owWriteByte", owWriteByte }, { "owWriteBytePower", owWriteBytePower },
    { "owFirst", owFirst }, { "owNext", owNext }, { "owSerialNum", owSerialNum },
    { "owTouchReset", owTouchReset }, { "owRelease", owRelease }, { "owBlock", owBlock },
    { "setcrc16", setcrc16 }, { "setcrc8", setcrc8 }, { "docrc16", docrc16 }, { "docrc8", docrc8 },
    { "lock", lockPort }, { "unlock", unlockPort }, { nullptr, nullptr } };

const luaL_Reg ds1920[] = { { "getTemperature", getTemperature10 }, { nullptr, nullptr } };
const luaL_Reg ds2438[]
    = { { "getTemperature", getTemperature26 }, { "readAtoD", readAtoD26 }, { nullptr, nullptr } };
const luaL_Reg ds2423[] = { { "readCounter", readCounter1D }, { nullptr, nullptr } };
const luaL_Reg ds2406[]
    = { { "readSwitch", readSwitch12 }, { "setSwitch", setSwitch12 }, { nullptr, nullptr } };
const luaL_Reg ds2480[] = { { "acquire", acquire2480 }, { nullptr, nullptr } };
const luaL_Reg ds2490[] = { { "names", names2490 }, { "acquire", acquire2490 }, { nullptr, nullptr } };
} // namespace

void OneWirePluginDevice::bindLua(lua_State* L, bool open)
{
    if (!open) {
        lua_pushnil(L);
        lua_setglobal(L, "onewire");
        OneWire::adapterShutdown();
        return;
    }
    OneWire::adapterStartup();
    const int top = lua_gettop(L);
    luaL_register(L, "onewire", mainTable);
    luaL_register(L, "onewire.DS1920", ds1920);
    luaL_register(L, "onewire.DS1820", ds1920);
    luaL_register(L, "onewire.DS2438", ds2438);
    luaL_register(L, "onewire.DS2423", ds2423);
    luaL_register(L, "onewire.DS2406", ds2406);
    luaL_register(L, "onewire.DS2407", ds2406);
    luaL_register(L, "onewire.DS2480", ds2480);
    luaL_register(L, "onewire.DS2490", ds2490);
    lua_settop(L, top);
}
