// The Lua module "tellbridge": TellStick controllers, devices and sensors of telldus-core for
// scripts of the engine's Lua state, and telldus-core's events delivered to Lua functions.

#include "script/ilua.h"
#include "script/luafunctions.h"
#include "telldus/telldusbinding.h"
#include "zandor/izandor6.h"

#include <QDebug>
#include <QList>

#include "tellbridgelogging.h"
#include <ctime>

namespace
{
const char* const MetaName = "tellbridge.meta";

struct TellbridgeInfo {
    int deviceEvent;
    int deviceChangeEvent;
    int sensorEvent;
    int rawDeviceEvent;
    int controllerEvent;
    IZandor6* core;
    QList<int>* refs;
    bool closed;
};

// Process-wide: the host found in zan._core when the module loaded, and whether an object exists.
IZandor6* moduleCore = nullptr;
bool objectExists = false;

const Telldus::Binding* td()
{
    return Telldus::load();
}

TellbridgeInfo* check(lua_State* L)
{
    return static_cast<TellbridgeInfo*>(luaL_checkudata(L, 1, MetaName));
}

int argInt(lua_State* L, int idx)
{
    return int(luaL_checkinteger(L, idx));
}

QByteArray argText(lua_State* L, int idx)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, idx, &length);
    return QByteArray(text, int(length));
}

// Copies a string telldus-core handed out to Lua and gives it back; null gives nil.
void pushReleased(lua_State* L, char* text)
{
    if (!text) {
        lua_pushnil(L);
        return;
    }
    lua_pushstring(L, text);
    td()->releaseString(text);
}

// Runs every registered function with the arguments push() leaves; on telldus-core's thread.
void callLua(void* context, const std::function<int(lua_State*)>& push, const char* source)
{
    auto* info = static_cast<TellbridgeInfo*>(context);
    if (!info || !info->core)
        return;
    QSharedPointer<Nortavex::Script::ILua> lua = info->core->getLua(QString::fromLatin1(source));
    if (!lua)
        return;
    // Read only under the Lua lock: close() runs under it too.
    if (info->closed || !info->refs)
        return;
    lua_State* L = lua->state();
    // Restored rather than emptied, in case the library calls back inside one of our own calls.
    const int top = lua_gettop(L);
    const QList<int> refs = *info->refs;
    for (int ref : refs) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        if (lua_isfunction(L, -1)) {
            const int count = push(L);
            QString error;
            if (!lua->pcall(count, 0, QString::fromLatin1(source), error))
                qCDebug(lcTellbridge).noquote() << source << "/ error" << error;
        }
        lua_settop(L, top);
    }
}

extern "C" {
void deviceEvent(int deviceId, int method, const char* data, int callbackId, void* context)
{
    const QByteArray text(data ? data : "");
    callLua(
        context,
        [&](lua_State* L) {
            lua_pushstring(L, "deviceEvent");
            lua_pushinteger(L, deviceId);
            lua_pushinteger(L, method);
            lua_pushstring(L, text.constData());
            lua_pushinteger(L, callbackId);
            return 5;
        },
        "Tellbridge::DeviceEvent");
}

void deviceChangeEvent(int deviceId, int changeEvent, int changeType, int callbackId, void* context)
{
    callLua(
        context,
        [&](lua_State* L) {
            lua_pushstring(L, "deviceChangeEvent");
            lua_pushinteger(L, deviceId);
            lua_pushinteger(L, changeEvent);
            lua_pushinteger(L, changeType);
            lua_pushinteger(L, callbackId);
            return 5;
        },
        "Tellbridge::DeviceChangeEvent");
}

void sensorEvent(const char* protocol, const char* model, int id, int dataType, const char* value,
    int timestamp, int callbackId, void* context)
{
    const QByteArray p(protocol ? protocol : ""), m(model ? model : ""), v(value ? value : "");
    callLua(
        context,
        [&](lua_State* L) {
            lua_pushstring(L, "sensorEvent");
            lua_pushstring(L, p.constData());
            lua_pushstring(L, m.constData());
            lua_pushinteger(L, id);
            lua_pushinteger(L, dataType);
            lua_pushstring(L, v.constData());
            lua_pushinteger(L, timestamp);
            lua_pushinteger(L, callbackId);
            return 8;
        },
        "Tellbridge::SensorEvent");
}

void rawDeviceEvent(const char* data, int controllerId, int callbackId, void* context)
{
    const QByteArray text(data ? data : "");
    callLua(
        context,
        [&](lua_State* L) {
            lua_pushstring(L, "rawDeviceEvent");
            lua_pushstring(L, text.constData());
            lua_pushinteger(L, controllerId);
            lua_pushinteger(L, callbackId);
            return 4;
        },
        "Tellbridge::RawDeviceEvent");
}

void controllerEvent(
    int controllerId, int changeEvent, int changeType, const char* newValue, int callbackId, void* context)
{
    const QByteArray text(newValue ? newValue : "");
    callLua(
        context,
        [&](lua_State* L) {
            lua_pushstring(L, "controllerEvent");
            lua_pushinteger(L, controllerId);
            lua_pushinteger(L, changeEvent);
            lua_pushinteger(L, changeType);
            lua_pushstring(L, text.constData());
            lua_pushinteger(L, callbackId);
            return 6;
        },
        "Tellbridge::ControllerEvent");
}
}

int closeObject(lua_State* L)
{
    TellbridgeInfo* info = check(L);
    if (info->closed)
        return 0;
    info->closed = true;
    const Telldus::Binding* b = td();
    if (b) {
        b->unregisterCallback(info->deviceEvent);
        b->unregisterCallback(info->deviceChangeEvent);
        b->unregisterCallback(info->sensorEvent);
        b->unregisterCallback(info->rawDeviceEvent);
        b->unregisterCallback(info->controllerEvent);
    }
    if (info->refs) {
        for (int ref : qAsConst(*info->refs))
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
        delete info->refs;
        info->refs = nullptr;
    }
    objectExists = false;
    if (b)
        b->close();
    return 0;
}

int newObject(lua_State* L)
{
    if (objectExists)
        return 0;
    const Telldus::Binding* b = td();
    if (!b) {
        lua_pushnil(L);
        lua_pushstring(L, "telldus-core not found");
        return 2;
    }
    b->init();
    objectExists = true;
    auto* info = static_cast<TellbridgeInfo*>(lua_newuserdata(L, sizeof(TellbridgeInfo)));
    *info = TellbridgeInfo { 0, 0, 0, 0, 0, moduleCore, nullptr, false };
    luaL_getmetatable(L, MetaName);
    lua_setmetatable(L, -2);
    info->deviceEvent = b->registerDeviceEvent(deviceEvent, info);
    info->deviceChangeEvent = b->registerDeviceChangeEvent(deviceChangeEvent, info);
    info->sensorEvent = b->registerSensorEvent(sensorEvent, info);
    info->rawDeviceEvent = b->registerRawDeviceEvent(rawDeviceEvent, info);
    info->controllerEvent = b->registerControllerEvent(controllerEvent, info);
    info->refs = new QList<int>;
    return 1;
}

int getNumberOfDevices(lua_State* L)
{
    check(L);
    lua_pushinteger(L, td()->numberOfDevices());
    return 1;
}

int getDeviceId(lua_State* L)
{
    check(L);
    lua_pushinteger(L, td()->deviceId(argInt(L, 2)));
    return 1;
}

int getName(lua_State* L)
{
    check(L);
    pushReleased(L, td()->name(argInt(L, 2)));
    return 1;
}

int setName(lua_State* L)
{
    check(L);
    lua_pushboolean(L, td()->setName(argInt(L, 2), argText(L, 3).constData()));
    return 1;
}

int getDeviceType(lua_State* L)
{
    check(L);
    lua_pushinteger(L, argInt(L, 2));
    return 1;
}

int getProtocol(lua_State* L)
{
    check(L);
    pushReleased(L, td()->protocol(argInt(L, 2)));
    return 1;
}

int setProtocol(lua_State* L)
{
    check(L);
    lua_pushboolean(L, td()->setProtocol(argInt(L, 2), argText(L, 3).constData()));
    return 1;
}

int getModel(lua_State* L)
{
    check(L);
    pushReleased(L, td()->model(argInt(L, 2)));
    return 1;
}

int setModel(lua_State* L)
{
    check(L);
    lua_pushboolean(L, td()->setModel(argInt(L, 2), argText(L, 3).constData()));
    return 1;
}

int addDevice(lua_State* L)
{
    check(L);
    td()->addDevice();
    return 0;
}

int removeDevice(lua_State* L)
{
    check(L);
    td()->removeDevice(argInt(L, 2));
    return 0;
}

int sendRawCommand(lua_State* L)
{
    check(L);
    lua_pushinteger(L, td()->sendRawCommand(argText(L, 2).constData(), argInt(L, 3)));
    return 1;
}

int connectTellStickController(lua_State* L)
{
    check(L);
    td()->connectTellStickController(argInt(L, 2), argInt(L, 3), argText(L, 4).constData());
    return 0;
}

int disconnectTellStickController(lua_State* L)
{
    check(L);
    td()->disconnectTellStickController(argInt(L, 2), argInt(L, 3), argText(L, 4).constData());
    return 0;
}

int sensors(lua_State* L)
{
    check(L);
    lua_newtable(L);
    char protocol[256];
    char model[256];
    int id = 0;
    int dataTypes = 0;
    int index = 1;
    for (;;) {
        protocol[0] = model[0] = 0;
        if (td()->sensor(protocol, 255, model, 255, &id, &dataTypes) != 0)
            break;
        protocol[255] = model[255] = 0;
        lua_newtable(L);
        lua_pushstring(L, protocol);
        lua_setfield(L, -2, "protocol");
        lua_pushstring(L, model);
        lua_setfield(L, -2, "model");
        lua_pushinteger(L, id);
        lua_setfield(L, -2, "sensorId");
        lua_pushinteger(L, dataTypes);
        lua_setfield(L, -2, "dataTypes");
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int sensorValue(lua_State* L)
{
    check(L);
    const QByteArray protocol = argText(L, 2);
    const QByteArray model = argText(L, 3);
    char value[256] = {};
    int timestamp = 0;
    if (td()->sensorValue(
            protocol.constData(), model.constData(), argInt(L, 4), argInt(L, 5), value, 255, &timestamp)
        != 0) {
        lua_pushnil(L);
        return 1;
    }
    value[255] = 0;
    lua_pushstring(L, value);
    const time_t t = time_t(timestamp);
    struct tm local;
    char text[64] = {};
    if (localtime_r(&t, &local))
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    lua_pushstring(L, text);
    return 2;
}

int controller(lua_State* L)
{
    check(L);
    lua_newtable(L);
    char name[256];
    int id = 0;
    int type = 0;
    int available = 0;
    int index = 1;
    for (;;) {
        name[0] = 0;
        if (td()->controller(&id, &type, name, 255, &available) != 0)
            break;
        name[255] = 0;
        lua_newtable(L);
        lua_pushstring(L, name);
        lua_setfield(L, -2, "name");
        lua_pushinteger(L, available);
        lua_setfield(L, -2, "available");
        lua_pushinteger(L, id);
        lua_setfield(L, -2, "controllerId");
        lua_pushinteger(L, type);
        lua_setfield(L, -2, "controllerType");
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int controllerValue(lua_State* L)
{
    check(L);
    char value[256] = {};
    if (td()->controllerValue(argInt(L, 2), argText(L, 3).constData(), value, 255) != 0) {
        lua_pushnil(L);
        return 1;
    }
    value[255] = 0;
    lua_pushboolean(L, 1);
    lua_pushstring(L, value);
    return 2;
}

int setControllerValue(lua_State* L)
{
    check(L);
    lua_pushboolean(
        L, td()->setControllerValue(argInt(L, 2), argText(L, 3).constData(), argText(L, 4).constData()) == 0);
    return 1;
}

int removeController(lua_State* L)
{
    check(L);
    lua_pushboolean(L, td()->removeController(argInt(L, 2)) == 0);
    return 1;
}

int getDeviceParameter(lua_State* L)
{
    check(L);
    pushReleased(
        L, td()->deviceParameter(argInt(L, 2), argText(L, 3).constData(), argText(L, 4).constData()));
    return 1;
}

int setDeviceParameter(lua_State* L)
{
    check(L);
    lua_pushboolean(
        L, td()->setDeviceParameter(argInt(L, 2), argText(L, 3).constData(), argText(L, 4).constData()));
    return 1;
}

int getErrorString(lua_State* L)
{
    check(L);
    pushReleased(L, td()->errorString(argInt(L, 2)));
    return 1;
}

// true, or false with telldus-core's text for the failure (a TellStick that is not connected,
// the service not running...), which the code alone would leave the script to look up.
int commandResult(lua_State* L, int code)
{
    lua_pushboolean(L, code == 0);
    if (code == 0)
        return 1;
    pushReleased(L, td()->errorString(code));
    return 2;
}

template <int (*const Telldus::Binding::*Call)(int)> int deviceCall(lua_State* L)
{
    check(L);
    return commandResult(L, (td()->*Call)(argInt(L, 2)));
}

int dim(lua_State* L)
{
    check(L);
    return commandResult(L, td()->dim(argInt(L, 2), static_cast<unsigned char>(argInt(L, 3) & 0xFF)));
}

int methods(lua_State* L)
{
    check(L);
    lua_pushinteger(L, td()->methods(argInt(L, 2), argInt(L, 3)));
    return 1;
}

int lastSentCommand(lua_State* L)
{
    check(L);
    lua_pushinteger(L, td()->lastSentCommand(argInt(L, 2), argInt(L, 3)));
    return 1;
}

int lastSentValue(lua_State* L)
{
    check(L);
    pushReleased(L, td()->lastSentValue(argInt(L, 2)));
    return 1;
}

int registerFunction(lua_State* L)
{
    TellbridgeInfo* info = check(L);
    if (info->closed || !info->refs) {
        lua_pushnil(L);
        lua_pushstring(L, "Object Already Closed");
        return 2;
    }
    if (!lua_isfunction(L, 2)) {
        lua_pushnil(L);
        lua_pushstring(L, "Not A Function");
        return 2;
    }
    const int ref = luaP_ref(L, 2);
    if (ref == LUA_NOREF || ref == LUA_REFNIL) {
        lua_pushnil(L);
        lua_pushstring(L, "No reference found.");
        return 2;
    }
    info->refs->append(ref);
    lua_pushinteger(L, ref);
    return 1;
}

int unregisterFunction(lua_State* L)
{
    TellbridgeInfo* info = check(L);
    if (info->closed || !info->refs) {
        lua_pushnil(L);
        lua_pushstring(L, "Object Already Closed");
        return 2;
    }
    const int ref = argInt(L, 2);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    info->refs->removeOne(ref);
    return 0;
}

const luaL_Reg objectMethods[] = { { "__gc", closeObject }, { "close", closeObject },
    { "getNumberOfDevices", getNumberOfDevices }, { "getDeviceId", getDeviceId }, { "getName", getName },
    { "setName", setName }, { "getDeviceType", getDeviceType }, { "getProtocol", getProtocol },
    { "setProtocol", setProtocol }, { "getModel", getModel }, { "setModel", setModel },
    { "addDevice", addDevice }, { "removeDevice", removeDevice }, { "sendRawCommand", sendRawCommand },
    { "connectTellStickController", connectTellStickController },
    { "disconnectTellStickController", disconnectTellStickController }, { "sensors", sensors },
    { "sensorValue", sensorValue }, { "controller", controller }, { "controllerValue", controllerValue },
    { "setControllerValue", setControllerValue }, { "removeController", removeController },
    { "getDeviceParameter", getDeviceParameter }, { "setDeviceParameter", setDeviceParameter },
    { "getErrorString", getErrorString }, { "turnOn", deviceCall<&Telldus::Binding::turnOn> },
    { "turnOff", deviceCall<&Telldus::Binding::turnOff> }, { "bell", deviceCall<&Telldus::Binding::bell> },
    { "execute", deviceCall<&Telldus::Binding::execute> }, { "up", deviceCall<&Telldus::Binding::up> },
    { "down", deviceCall<&Telldus::Binding::down> }, { "stop", deviceCall<&Telldus::Binding::stop> },
    { "learn", deviceCall<&Telldus::Binding::learn> }, { "dim", dim }, { "methods", methods },
    { "lastSentCommand", lastSentCommand }, { "lastSentValue", lastSentValue },
    { "register", registerFunction }, { "unregister", unregisterFunction }, { nullptr, nullptr } };

const luaL_Reg moduleFunctions[] = { { "new", newObject }, { nullptr, nullptr } };

const luaP_Const constants[] = { { "TURNON", 1 }, { "TURNOFF", 2 }, { "BELL", 4 }, { "TOGGLE", 8 },
    { "DIM", 16 }, { "LEARN", 32 }, { "EXECUTE", 64 }, { "UP", 128 }, { "DOWN", 256 }, { "STOP", 512 },
    { "TEMPERATURE", 1 }, { "HUMIDITY", 2 }, { "RAINRATE", 4 }, { "RAINTOTAL", 8 }, { "WINDDIRECTION", 16 },
    { "WINDAVERAGE", 32 }, { "WINDGUST", 64 }, { "TYPE_DEVICE", 1 }, { "TYPE_GROUP", 2 }, { "TYPE_SCENE", 3 },
    { "CONTROLLER_TELLSTICK", 1 }, { "CONTROLLER_TELLSTICK_DUO", 2 }, { "CONTROLLER_TELLSTICK_NET", 3 },
    { "DEVICE_ADDED", 1 }, { "DEVICE_CHANGED", 2 }, { "DEVICE_REMOVED", 3 }, { "DEVICE_STATE_CHANGED", 4 },
    { "CHANGE_NAME", 1 }, { "CHANGE_PROTOCOL", 2 }, { "CHANGE_MODEL", 3 }, { "CHANGE_METHOD", 4 },
    { "CHANGE_AVAILABLE", 5 }, { "CHANGE_FIRMWARE", 6 }, { nullptr, 0 } };
} // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_tellbridge(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "zan");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "_core");
        if (lua_isuserdata(L, -1))
            moduleCore = static_cast<IZandor6*>(lua_touserdata(L, -1));
    }
    lua_settop(L, top);

    luaL_newmetatable(L, MetaName);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, objectMethods);
    lua_pop(L, 1);

    luaL_register(L, "tellbridge", moduleFunctions);
    lua_newtable(L);
    luaP_register_constants(L, constants);
    lua_setfield(L, -2, "const");
    return 1;
}
