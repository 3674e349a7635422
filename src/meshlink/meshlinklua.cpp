// The Lua library "meshlink": poll a handler now, write a configuration parameter.

#include "meshlinkcomponent.h"
#include "meshlinkcomponentmanager.h"
#include "meshlinkcontrol.h"
#include "meshlinkplugindevice.h"

#include "meshlink/handler/configurationhandler.h"
#include "script/luaapi.h"

#include <QPointer>

namespace
{
const char* const LinkMetatable = "meshlink.devicelink";

// The library's one upvalue: a weak link to the device, so a call after the device went
// finds nothing instead of a dangling pointer.
struct DeviceLink {
    QPointer<MeshlinkPluginDevice> device;
};

int collectLink(lua_State* L)
{
    auto* link = static_cast<DeviceLink*>(lua_touserdata(L, 1));
    if (link)
        link->~DeviceLink();
    return 0;
}

int fail(lua_State* L, const char* message)
{
    lua_pushnil(L);
    lua_pushstring(L, message);
    return 2;
}

// The control id as Lua's integer conversion gives it, widened with its sign.
quint64 controlId(lua_State* L)
{
    return quint64(qint64(qint32(lua_tointeger(L, 1))));
}

MeshlinkControl* findControl(lua_State* L)
{
    auto* link = static_cast<DeviceLink*>(lua_touserdata(L, lua_upvalueindex(1)));
    MeshlinkPluginDevice* device = link ? link->device.data() : nullptr;
    IZandorComponentManager* manager = device ? device->componentManager() : nullptr;
    Nortavex::DeviceCollection* collection = manager ? manager->deviceCollection() : nullptr;
    if (!collection)
        return nullptr;
    return qobject_cast<MeshlinkControl*>(collection->findControl(controlId(L)));
}

// Why the control's controller cannot be reached now; empty when it can.
QByteArray unreachable(MeshlinkControl* control)
{
    QObject* device = control->parent();
    auto* component = device ? qobject_cast<MeshlinkComponent*>(device->parent()) : nullptr;
    return component ? component->unreachableText().toUtf8() : QByteArray();
}

int poll(lua_State* L)
{
    MeshlinkControl* control = findControl(L);
    if (!control)
        return fail(L, "Could not find control.");
    const QByteArray away = unreachable(control);
    if (!away.isEmpty())
        return fail(L, away.constData());
    const Meshlink::NodePtr node = control->node();
    if (!node)
        return fail(L, "Could not get meshlink node.");
    const auto handler = node->handler(quint16(control->commandClass()));
    if (!handler)
        return fail(L, "Could not get meshlink handler.");
    if (!handler->canPoll()) {
        lua_pushboolean(L, 0);
        return 1;
    }
    handler->onPoll();
    lua_pushboolean(L, 1);
    return 1;
}

int setConfiguration(lua_State* L)
{
    MeshlinkControl* control = findControl(L);
    if (!control)
        return fail(L, "Could not find control.");
    const QByteArray away = unreachable(control);
    if (!away.isEmpty())
        return fail(L, away.constData());
    const Meshlink::NodePtr node = control->node();
    if (!node)
        return fail(L, "Could not get meshlink node.");
    const auto handler = node->handler<Meshlink::ConfigurationHandler>();
    if (!handler)
        return fail(L, "Could not get meshlink handler.");
    const quint8 parameter = quint8(lua_tointeger(L, 2) & 0xFF);
    const qint32 value = qint32(lua_tointeger(L, 3));
    const quint8 size = quint8(lua_tointeger(L, 4) & 0xFF);
    const bool useDefault = lua_toboolean(L, 5) != 0;
    handler->set(parameter, value, size, useDefault);
    lua_pushboolean(L, 1);
    return 1;
}

const luaL_Reg Functions[]
    = { { "poll", poll }, { "setConfiguration", setConfiguration }, { nullptr, nullptr } };
} // namespace

void MeshlinkPluginDevice::bindLua(lua_State* L, bool open)
{
    if (!open) {
        lua_pushnil(L);
        lua_setglobal(L, "meshlink");
        return;
    }
    void* memory = lua_newuserdata(L, sizeof(DeviceLink));
    new (memory) DeviceLink { this };
    if (luaL_newmetatable(L, LinkMetatable)) {
        lua_pushcfunction(L, collectLink);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    luaL_openlib(L, "meshlink", Functions, 1);
    lua_pop(L, 1);
}
