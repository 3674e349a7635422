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

// Memory-bank functions: "bank" first; the ROM id text names the device and its family.
bool romArg(lua_State* L, int idx, uchar rom[8])
{
    return OneWire::romFromText(luaP_toString(L, idx), rom);
}

const OneWire::MemoryBank* bankArg(lua_State* L, int bankIdx, int romIdx)
{
    uchar rom[8];
    if (!romArg(L, romIdx, rom))
        return nullptr;
    return OneWire::memoryBank(rom[0], intArg(L, bankIdx));
}

int familyText(lua_State* L, QString (*text)(int))
{
    uchar rom[8];
    if (!romArg(L, 1, rom))
        return badRom(L);
    luaP_pushString(L, text(rom[0]));
    return 1;
}

int owGetName(lua_State* L)
{
    return familyText(L, OneWire::familyName);
}
int owGetAlternateName(lua_State* L)
{
    return familyText(L, OneWire::familyAlternateName);
}
int owGetDescription(lua_State* L)
{
    return familyText(L, OneWire::familyDescription);
}

int owGetNumberBanks(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TSTRING) {
        uchar rom[8];
        if (!romArg(L, 1, rom))
            return pushInt(L, 0);
        return pushInt(L, OneWire::numberOfBanks(rom[0]));
    }
    return pushInt(L, OneWire::numberOfBanks(intArg(L, 1)));
}

int bankText(lua_State* L, QString OneWire::MemoryBank::*field)
{
    const OneWire::MemoryBank* b = bankArg(L, 1, 2);
    if (!b) {
        lua_pushstring(L, "");
        return 1;
    }
    luaP_pushString(L, b->*field);
    return 1;
}

int bankInt(lua_State* L, int OneWire::MemoryBank::*field)
{
    const OneWire::MemoryBank* b = bankArg(L, 1, 2);
    return pushInt(L, b ? b->*field : 0);
}

int bankFlag(lua_State* L, bool OneWire::MemoryBank::*field, int romIdx = 2)
{
    const OneWire::MemoryBank* b = bankArg(L, 1, romIdx);
    return pushBool(L, b && b->*field);
}

int owGetBankDescription(lua_State* L)
{
    return bankText(L, &OneWire::MemoryBank::description);
}
int owGetExtraInfoDesc(lua_State* L)
{
    return bankText(L, &OneWire::MemoryBank::extraInfoDescription);
}
int owGetExtraInfoLength(lua_State* L)
{
    return bankInt(L, &OneWire::MemoryBank::extraInfoLength);
}
int owGetMaxPacketDataLength(lua_State* L)
{
    return bankInt(L, &OneWire::MemoryBank::maxPacketDataLength);
}
int owGetNumberPages(lua_State* L)
{
    return bankInt(L, &OneWire::MemoryBank::pages);
}
int owGetSize(lua_State* L)
{
    return bankInt(L, &OneWire::MemoryBank::size);
}
int owGetStartingAddress(lua_State* L)
{
    return bankInt(L, &OneWire::MemoryBank::start);
}
int owHasExtraInfo(lua_State* L)
{
    const OneWire::MemoryBank* b = bankArg(L, 1, 2);
    return pushBool(L, b && b->extraInfoLength > 0);
}
int owHasPageAutoCRC(lua_State* L)
{
    return bankFlag(L, &OneWire::MemoryBank::pageAutoCRC);
}
int owIsGeneralPurposeMemory(lua_State* L)
{
    return bankFlag(L, &OneWire::MemoryBank::generalPurpose);
}
int owNeedsPowerDelivery(lua_State* L)
{
    return bankFlag(L, &OneWire::MemoryBank::needsPowerDelivery);
}
int owNeedsProgramPulse(lua_State* L)
{
    return bankFlag(L, &OneWire::MemoryBank::needsProgramPulse);
}
int owCanLockPage(lua_State* L)
{
    return bankFlag(L, &OneWire::MemoryBank::canLockPage);
}
int owCanLockRedirectPage(lua_State* L)
{
    return bankFlag(L, &OneWire::MemoryBank::canLockRedirectPage);
}
// These three take the port before the ROM id.
int owIsReadOnly(lua_State* L)
{
    return bankFlag(L, &OneWire::MemoryBank::readOnly, 3);
}
int owIsReadWrite(lua_State* L)
{
    return bankFlag(L, &OneWire::MemoryBank::readWrite, 3);
}
int owIsWriteOnce(lua_State* L)
{
    return bankFlag(L, &OneWire::MemoryBank::writeOnce, 3);
}

bool lengthOk(int length)
{
    return length >= 0 && length <= MaxLength;
}

int owRead(lua_State* L)
{
    uchar rom[8];
    const int length = intArg(L, 6);
    if (!romArg(L, 3, rom) || !lengthOk(length))
        return pushBool(L, false);
    QByteArray data(length + 1, 0);
    const bool ok = OneWire::readMemory(intArg(L, 1), intArg(L, 2), rom, intArg(L, 4), boolArg(L, 5),
        reinterpret_cast<uchar*>(data.data()), length);
    lua_pushboolean(L, ok);
    luaP_pushByteArray(L, data.left(length));
    return 2;
}

int owReadPage(lua_State* L)
{
    uchar rom[8];
    const int length = intArg(L, 6);
    if (!romArg(L, 3, rom) || !lengthOk(length))
        return pushBool(L, false);
    QByteArray data(length + 100, 0);
    const bool ok = OneWire::readPage(intArg(L, 1), intArg(L, 2), rom, intArg(L, 4), boolArg(L, 5),
        reinterpret_cast<uchar*>(data.data()), length);
    lua_pushboolean(L, ok);
    luaP_pushByteArray(L, data.left(length));
    return 2;
}

int owReadPageCRC(lua_State* L)
{
    uchar rom[8];
    const int length = intArg(L, 5);
    if (!romArg(L, 3, rom) || !lengthOk(length))
        return pushBool(L, false);
    QByteArray data(length + 100, 0);
    const bool ok = OneWire::readPageCRC(
        intArg(L, 1), intArg(L, 2), rom, intArg(L, 4), reinterpret_cast<uchar*>(data.data()), length);
    lua_pushboolean(L, ok);
    luaP_pushByteArray(L, data.left(length));
    return 2;
}

int readExtra(lua_State* L, int lengthIdx)
{
    uchar rom[8];
    const int length = intArg(L, lengthIdx);
    const int extraLength = intArg(L, lengthIdx + 1);
    if (!romArg(L, 3, rom) || !lengthOk(length) || !lengthOk(extraLength))
        return pushBool(L, false);
    QByteArray data(length + 100, 0);
    QByteArray extra(extraLength + 100, 0);
    const bool ok = OneWire::readPageExtraCRC(intArg(L, 1), intArg(L, 2), rom, intArg(L, 4),
        reinterpret_cast<uchar*>(data.data()), length, reinterpret_cast<uchar*>(extra.data()), extraLength);
    lua_pushboolean(L, ok);
    luaP_pushByteArray(L, data.left(length));
    luaP_pushByteArray(L, extra.left(extraLength));
    return 3;
}

int owReadPageExtra(lua_State* L)
{
    return readExtra(L, 6);
}
int owReadPageExtraCRC(lua_State* L)
{
    return readExtra(L, 5);
}

int readPacket(lua_State* L, bool withExtra)
{
    uchar rom[8];
    const int length = intArg(L, 6);
    const int extraLength = withExtra ? intArg(L, 7) : 0;
    if (!romArg(L, 3, rom) || !lengthOk(length) || !lengthOk(extraLength))
        return pushBool(L, false);
    QByteArray data(qMax(length, 32) + 100, 0);
    int got = 0;
    const bool ok = OneWire::readPagePacket(
        intArg(L, 1), intArg(L, 2), rom, intArg(L, 4), reinterpret_cast<uchar*>(data.data()), &got);
    lua_pushboolean(L, ok);
    luaP_pushByteArray(L, data.left(ok ? got : 0));
    if (!withExtra)
        return 2;
    // No modelled bank carries extra information with its packets.
    luaP_pushByteArray(L, QByteArray(extraLength, 0));
    return 3;
}

int owReadPagePacket(lua_State* L)
{
    return readPacket(L, false);
}
int owReadPagePacketExtra(lua_State* L)
{
    return readPacket(L, true);
}

int owWrite(lua_State* L)
{
    uchar rom[8];
    if (!romArg(L, 3, rom))
        return pushBool(L, false);
    QByteArray data = luaP_toByteArray(L, 5);
    if (!lengthOk(data.size()))
        return pushBool(L, false);
    data.append('\0');
    return pushBool(L,
        OneWire::writeMemory(intArg(L, 1), intArg(L, 2), rom, intArg(L, 4),
            reinterpret_cast<const uchar*>(data.constData()), data.size() - 1));
}

int owWritePagePacket(lua_State* L)
{
    uchar rom[8];
    if (!romArg(L, 3, rom))
        return pushBool(L, false);
    QByteArray data = luaP_toByteArray(L, 5);
    if (!lengthOk(data.size()))
        return pushBool(L, false);
    data.append('\0');
    return pushBool(L,
        OneWire::writePagePacket(intArg(L, 1), intArg(L, 2), rom, intArg(L, 4),
            reinterpret_cast<const uchar*>(data.constData()), data.size() - 1));
}

const luaL_Reg mainTable[]
    = { { "owHasOverDrive", owHasOverDrive }, { "owHasPowerDelivery", owHasPowerDelivery },
          { "owHasProgramPulse", owHasProgramPulse }, { "owProgramPulse", owProgramPulse },
          { "owLevel", owLevel }, { "owReadBitPower", owReadBitPower }, { "owReadByte", owReadByte },
          { "owSpeed", owSpeed }, { "owTouchBit", owTouchBit }, { "owTouchByte", owTouchByte },
          { "owWriteByte", owWriteByte }, { "owWriteBytePower", owWriteBytePower }, { "owFirst", owFirst },
          { "owNext", owNext }, { "owSerialNum", owSerialNum }, { "owTouchReset", owTouchReset },
          { "owRelease", owRelease }, { "owBlock", owBlock }, { "owCanLockPage", owCanLockPage },
          { "owCanLockRedirectPage", owCanLockRedirectPage }, { "owGetAlternateName", owGetAlternateName },
          { "owGetBankDescription", owGetBankDescription }, { "owGetDescription", owGetDescription },
          { "owGetExtraInfoDesc", owGetExtraInfoDesc }, { "owGetExtraInfoLength", owGetExtraInfoLength },
          { "owGetMaxPacketDataLength", owGetMaxPacketDataLength }, { "owGetName", owGetName },
          { "owGetNumberBanks", owGetNumberBanks }, { "owGetNumberPages", owGetNumberPages },
          { "owGetSize", owGetSize }, { "owGetStartingAddress", owGetStartingAddress },
          { "owHasExtraInfo", owHasExtraInfo }, { "owHasPageAutoCRC", owHasPageAutoCRC },
          { "owIsGeneralPurposeMemory", owIsGeneralPurposeMemory }, { "owIsReadOnly", owIsReadOnly },
          { "owIsReadWrite", owIsReadWrite }, { "owIsWriteOnce", owIsWriteOnce },
          { "owNeedsPowerDelivery", owNeedsPowerDelivery }, { "owNeedsProgramPulse", owNeedsProgramPulse },
          { "owRead", owRead }, { "owReadPage", owReadPage }, { "owReadPageCRC", owReadPageCRC },
          { "owReadPageExtra", owReadPageExtra }, { "owReadPageExtraCRC", owReadPageExtraCRC },
          { "owReadPagePacket", owReadPagePacket }, { "owReadPagePacketExtra", owReadPagePacketExtra },
          { "owWrite", owWrite }, { "owWritePagePacket", owWritePagePacket }, { "setcrc16", setcrc16 },
          { "setcrc8", setcrc8 }, { "docrc16", docrc16 }, { "docrc8", docrc8 }, { "lock", lockPort },
          { "unlock", unlockPort }, { nullptr, nullptr } };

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
