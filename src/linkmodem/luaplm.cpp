#include "luaplm.h"

#include "linkmodemlogging.h"
#include "plm.h"
#include "script/ilua.h"
#include "script/luafunctions.h"
#include "zandor/izandor6.h"

#include <memory>

namespace
{
const char* const PlmMeta = "luaPLMMETA";
const char* const CommandMeta = "LuaInsteonCommand";

PLM* checkPlm(lua_State* L)
{
    return *static_cast<PLM**>(luaL_checkudata(L, 1, PlmMeta));
}

InsteonCommand* checkCommand(lua_State* L, int index = 1)
{
    return *static_cast<InsteonCommand**>(luaL_checkudata(L, index, CommandMeta));
}

// Lets go of a send callback's registry reference once the transaction no longer needs it,
// also when the transaction is dropped without ever calling back.
struct CallbackReference {
    IZandor6* host = nullptr;
    int ref = LUA_NOREF;

    void release()
    {
        if (ref == LUA_NOREF || ref == LUA_REFNIL || !host) {
            ref = LUA_NOREF;
            return;
        }
        if (Nortavex::Script::ILuaPtr lua = host->getLua(QStringLiteral("LuaPLM::send")))
            luaL_unref(lua->state(), LUA_REGISTRYINDEX, ref);
        ref = LUA_NOREF;
    }
    ~CallbackReference() { release(); }
};

GenericCommandReturn callBack(CallbackReference& reference, bool ok, const InsteonCommand& message)
{
    Nortavex::Script::ILuaPtr lua = reference.host ? reference.host->getLua(QStringLiteral("LuaPLM::send"))
                                                   : Nortavex::Script::ILuaPtr();
    if (!lua)
        return DONE;
    lua_State* L = lua->state();
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference.ref);
    if (!lua_isfunction(L, -1)) {
        qCDebug(lcLinkmodem) << "LuaPLM::send / reference was not a function." << reference.ref;
        lua_pop(L, 1);
        return DONE;
    }
    lua_pushboolean(L, ok);
    LuaPLM::pushLuaInsteonCommand(L, message);
    QString error;
    if (!lua->pcall(2, 1, QStringLiteral("LuaPLM::send"), error)) {
        qCDebug(lcLinkmodem) << "LuaPLM::send /" << error;
        lua_pop(L, 1);
        return DONE;
    }
    const int result = lua_isnil(L, -1) ? 0 : int(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return GenericCommandReturn(result);
}

int plmSend(lua_State* L)
{
    PLM* plm = checkPlm(L);
    const InsteonCommand command = LuaPLM::toInsteonCommand(L, 2);
    auto reference = std::make_shared<CallbackReference>();
    reference->host = plm ? plm->host() : nullptr;
    reference->ref = luaP_ref(L, 3);
    if (!plm)
        return 0;
    plm->sendInsteonCommand(command, [reference](bool ok, const InsteonCommand& message) {
        const GenericCommandReturn result = callBack(*reference, ok, message);
        if (!ok || (result != WAIT && result != WAIT_RESET))
            reference->release();
        return result;
    });
    return 0;
}

int plmSetControlValue(lua_State* L)
{
    PLM* plm = checkPlm(L);
    const quint64 deviceId = quint64(lua_tonumber(L, 2));
    const quint64 controlId = quint64(lua_tonumber(L, 3));
    const QString value = luaP_toString(L, 4);
    const QString sender = luaP_toString(L, 5);
    if (plm)
        static_cast<IInsteonStateChange*>(plm)->setControlValue(deviceId, controlId, value, sender);
    return 0;
}

int plmSetDeviceStatus(lua_State* L)
{
    PLM* plm = checkPlm(L);
    const quint64 deviceId = quint64(lua_tonumber(L, 2));
    const auto status = Nortavex::Device::Status(int(lua_tointeger(L, 3)));
    if (plm)
        static_cast<IInsteonStateChange*>(plm)->setDeviceStatus(deviceId, status);
    return 0;
}

int plmCrc16(lua_State* L)
{
    // Works both as a method and as a plain function of the metatable.
    const int first = lua_isuserdata(L, 1) ? 2 : 1;
    const quint16 crc = quint16(lua_tointeger(L, first));
    const quint8 byte = quint8(lua_tointeger(L, first + 1));
    qCDebug(lcLinkmodem) << "crc= " << crc << " value " << int(byte);
    lua_pushinteger(L, PLM::crc16_ibm(crc, byte));
    return 1;
}

const luaL_Reg plmMethods[] = { { "send", plmSend }, { "setControlValue", plmSetControlValue },
    { "setDeviceStatus", plmSetDeviceStatus }, { "crc16", plmCrc16 }, { nullptr, nullptr } };

int cmdFromAddress(lua_State* L)
{
    luaP_pushString(L, checkCommand(L)->fromAddress().toString());
    return 1;
}
int cmdToAddress(lua_State* L)
{
    luaP_pushString(L, checkCommand(L)->toAddress().toString());
    return 1;
}
// A text that is no address leaves the address as it was.
void parseInto(InsteonAddress& address, const QString& text)
{
    InsteonAddress parsed;
    if (parsed.fromString(text))
        address = parsed;
}
int cmdSetToAddress(lua_State* L)
{
    InsteonCommand* command = checkCommand(L);
    parseInto(command->toAddress(), luaP_toString(L, 2));
    return 0;
}
int cmdSetFromAddress(lua_State* L)
{
    InsteonCommand* command = checkCommand(L);
    parseInto(command->fromAddress(), luaP_toString(L, 2));
    return 0;
}
int cmdCommand1(lua_State* L)
{
    lua_pushinteger(L, checkCommand(L)->command1());
    return 1;
}
int cmdSetCommand1(lua_State* L)
{
    InsteonCommand* command = checkCommand(L);
    command->setCommand1(uchar(lua_tointeger(L, 2) & 0xFF));
    return 0;
}
int cmdCommand2(lua_State* L)
{
    lua_pushinteger(L, checkCommand(L)->command2());
    return 1;
}
int cmdSetCommand2(lua_State* L)
{
    InsteonCommand* command = checkCommand(L);
    command->setCommand2(uchar(lua_tointeger(L, 2) & 0xFF));
    return 0;
}
int cmdFlags(lua_State* L)
{
    lua_pushinteger(L, checkCommand(L)->flags());
    return 1;
}
int cmdSetFlags(lua_State* L)
{
    InsteonCommand* command = checkCommand(L);
    command->setFlags(uchar(lua_tointeger(L, 2) & 0xFF));
    return 0;
}
int cmdExtended(lua_State* L)
{
    const QByteArray data = checkCommand(L)->data();
    lua_createtable(L, data.size(), 0);
    for (int i = 0; i < data.size(); ++i) {
        lua_pushinteger(L, uchar(data.at(i)));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}
int cmdSetExtended(lua_State* L)
{
    InsteonCommand* command = checkCommand(L);
    command->setData(luaP_toByteArray(L, 2));
    return 0;
}
int cmdToString(lua_State* L)
{
    luaP_pushString(L, checkCommand(L)->toString());
    return 1;
}
int cmdIsAck(lua_State* L)
{
    lua_pushboolean(L, checkCommand(L)->isAck());
    return 1;
}
int cmdIsNak(lua_State* L)
{
    lua_pushboolean(L, checkCommand(L)->isNak());
    return 1;
}
int cmdIsExtended(lua_State* L)
{
    lua_pushboolean(L, checkCommand(L)->isExtended());
    return 1;
}
int cmdIsAllLink(lua_State* L)
{
    lua_pushboolean(L, checkCommand(L)->isAllLink());
    return 1;
}
int cmdIsBroadcast(lua_State* L)
{
    lua_pushboolean(L, checkCommand(L)->isBroadcast());
    return 1;
}
int cmdGc(lua_State* L)
{
    auto** slot = static_cast<InsteonCommand**>(luaL_checkudata(L, 1, CommandMeta));
    delete *slot;
    *slot = nullptr;
    return 0;
}

const luaL_Reg commandMethods[] = { { "fromAddress", cmdFromAddress }, { "toAddress", cmdToAddress },
    { "setToAddress", cmdSetToAddress }, { "setFromAddress", cmdSetFromAddress }, { "command1", cmdCommand1 },
    { "setCommand1", cmdSetCommand1 }, { "command2", cmdCommand2 }, { "setCommand2", cmdSetCommand2 },
    { "flags", cmdFlags }, { "setFlags", cmdSetFlags }, { "extended", cmdExtended },
    { "setExtended", cmdSetExtended }, { "toString", cmdToString }, { "isAck", cmdIsAck },
    { "isNak", cmdIsNak }, { "isExtended", cmdIsExtended }, { "isAllLink", cmdIsAllLink },
    { "isBroadcast", cmdIsBroadcast }, { "__gc", cmdGc }, { nullptr, nullptr } };

int commandNew(lua_State* L)
{
    InsteonCommand command;
    if (lua_isstring(L, 1)) {
        parseInto(command.toAddress(), luaP_toString(L, 1));
        command.setCommand1(uchar(lua_tointeger(L, 2) & 0xFF));
        command.setCommand2(uchar(lua_tointeger(L, 3) & 0xFF));
        command.setFlags(uchar(lua_tointeger(L, 4) & 0xFF));
    }
    LuaPLM::pushLuaInsteonCommand(L, command);
    return 1;
}

const luaL_Reg commandLibrary[] = { { "new", commandNew }, { nullptr, nullptr } };

void registerMetatable(lua_State* L, const char* name, const luaL_Reg* methods)
{
    luaL_newmetatable(L, name);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, methods);
    lua_pop(L, 1);
}
} // namespace

namespace LuaPLM
{
void registerLuaPLM(lua_State* L)
{
    registerMetatable(L, PlmMeta, plmMethods);
}

void registerLuaInsteonCommand(lua_State* L)
{
    const int top = lua_gettop(L);
    registerMetatable(L, CommandMeta, commandMethods);
    luaL_register(L, "linkmodem.command", commandLibrary);
    lua_settop(L, top);
}

void pushLuaPLM(lua_State* L, PLM* plm)
{
    auto** slot = static_cast<PLM**>(lua_newuserdata(L, sizeof(PLM*)));
    *slot = plm;
    luaL_getmetatable(L, PlmMeta);
    lua_setmetatable(L, -2);
}

void pushLuaInsteonCommand(lua_State* L, const InsteonCommand& command)
{
    auto** slot = static_cast<InsteonCommand**>(lua_newuserdata(L, sizeof(InsteonCommand*)));
    *slot = new InsteonCommand(command);
    luaL_getmetatable(L, CommandMeta);
    lua_setmetatable(L, -2);
}

InsteonCommand toInsteonCommand(lua_State* L, int index)
{
    InsteonCommand* command = checkCommand(L, index);
    return command ? *command : InsteonCommand();
}
} // namespace LuaPLM
