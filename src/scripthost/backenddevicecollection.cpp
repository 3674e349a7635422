#include "backenddevicecollection.h"

#include "backendcomponent.h"
#include "backendcomponentmanager.h"
#include "backendcontrol.h"
#include "backenddevice.h"
#include "scriptcommon.h"

#include "script/ilua.h"
#include "script/luafunctions.h"
#include "script/qtluawrapper.h"
#include "zandor/izandor6.h"

#include "scripthostlogging.h"
#include <QDebug>

BackEndDeviceCollection::BackEndDeviceCollection(quint64 id, IZandor6* host, QObject* parent)
    : Nortavex::DeviceCollection(id, parent)
    , m_host(host)
{
}

bool BackEndDeviceCollection::selfCall(lua_State* L, const char* method, int nargs, int nresults)
{
    return ScriptCommon::selfCall(
        L, m_luaRef, QStringLiteral("BackEndDeviceCollection::selfCall::"), method, nargs, nresults, m_host);
}

namespace
{

// Pushes the Lua object behind reference, or nil.
void pushRef(lua_State* L, int reference)
{
    if (reference == LUA_NOREF)
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
}

} // namespace

void BackEndDeviceCollection::luaCreate(lua_State* L, QObject* object)
{
    if (m_luaRef == LUA_NOREF)
        return;
    Nortavex::QtLuaWrapper::pushQObject(L, object, false);
    const char* method = nullptr;
    if (auto* component = qobject_cast<BackendComponent*>(object)) {
        Q_UNUSED(component)
        auto* manager = qobject_cast<BackEndComponentManager*>(parent());
        pushRef(L, manager ? manager->luaRef() : LUA_NOREF);
        method = "createComponent";
    } else if (auto* device = qobject_cast<BackendDevice*>(object)) {
        auto* component = qobject_cast<BackendComponent*>(device->parent());
        pushRef(L, component ? component->luaRef() : LUA_NOREF);
        method = "createDevice";
    } else {
        auto* owner = qobject_cast<BackendDevice*>(object->parent());
        pushRef(L, owner ? owner->luaRef() : LUA_NOREF);
        method = "createControl";
    }
    if (!selfCall(L, method, 2, 1))
        return;
    const int reference = luaP_ref(L, -1);
    lua_pop(L, 1);
    if (auto* component = qobject_cast<BackendComponent*>(object)) {
        component->setLuaRef(reference);
    } else if (auto* device = qobject_cast<BackendDevice*>(object)) {
        device->setLuaRef(reference);
        // Unique: a device announced again by a replay keeps one relay.
        connect(device, &Nortavex::Device::hardwareStatusChanged, this,
            &Nortavex::DeviceCollection::hardwareStatusChanged, Qt::UniqueConnection);
    } else if (auto* control = qobject_cast<BackendControl*>(object)) {
        control->setLuaRef(reference);
    }
}

Nortavex::Component* BackEndDeviceCollection::createComponent(const Nortavex::Component& description)
{
    auto* component = new BackendComponent(m_host, description, this);
    postCreate(component);
    auto lua = m_host->getLua(QStringLiteral("BackEndDeviceCollection::createComponent"));
    if (lua)
        luaCreate(lua->state(), component);
    return component;
}

Nortavex::Device* BackEndDeviceCollection::createDevice(
    const Nortavex::Device& description, Nortavex::Component* parent)
{
    auto* device = new BackendDevice(m_host, description, parent);
    postCreate(device);
    auto lua = m_host->getLua(QStringLiteral("BackEndDeviceCollection::createDevice"));
    if (lua)
        luaCreate(lua->state(), device);
    return device;
}

Nortavex::Control* BackEndDeviceCollection::createControl(
    const Nortavex::Control& description, Nortavex::Device* parent)
{
    auto* control = new BackendControl(m_host, description, parent);
    postCreate(control);
    auto lua = m_host->getLua(QStringLiteral("BackEndDeviceCollection::createControl"));
    if (lua)
        luaCreate(lua->state(), control);
    return control;
}

void BackEndDeviceCollection::setLuaRef(lua_State* L, int reference)
{
    m_luaRef = reference;
    if (isRunning())
        selfCall(L, "start", 0, 0);
    // Replay the model that exists already: components, their devices, their controls.
    const QList<Nortavex::Component*> all = components();
    for (Nortavex::Component* c : all) {
        auto* component = qobject_cast<BackendComponent*>(c);
        if (!component)
            continue;
        luaCreate(L, component);
        for (QObject* d : component->children()) {
            auto* device = qobject_cast<BackendDevice*>(d);
            if (!device)
                continue;
            luaCreate(L, device);
            for (QObject* k : device->children())
                if (auto* control = qobject_cast<BackendControl*>(k))
                    luaCreate(L, control);
        }
    }
    for (Nortavex::Component* c : all) {
        auto* component = qobject_cast<BackendComponent*>(c);
        if (!component)
            continue;
        if (component->isRunning())
            component->selfCall(L, "start", 0, 0);
        for (QObject* d : component->children()) {
            auto* device = qobject_cast<BackendDevice*>(d);
            if (device && device->isRunning())
                device->selfCall(L, "start", 0, 0);
        }
    }
}

void BackEndDeviceCollection::scriptDeinit(lua_State* L)
{
    if (m_luaRef == LUA_NOREF)
        return;
    ScriptCommon::release(L, m_luaRef);
    for (Nortavex::Component* c : components())
        if (auto* component = qobject_cast<BackendComponent*>(c))
            component->scriptDeinit(L);
}

void BackEndDeviceCollection::start()
{
    if (isRunning())
        return;
    if (m_luaRef != LUA_NOREF) {
        auto lua = m_host->getLua(QStringLiteral("BackEndDeviceCollection::start"));
        if (lua)
            selfCall(lua->state(), "start", 0, 0);
    }
    Nortavex::DeviceCollection::start();
}

void BackEndDeviceCollection::stop()
{
    if (!isRunning())
        return;
    if (m_luaRef != LUA_NOREF) {
        auto lua = m_host->getLua(QStringLiteral("BackEndDeviceCollection::stop"));
        if (lua)
            selfCall(lua->state(), "stop", 0, 0);
    }
    Nortavex::DeviceCollection::stop();
}

void BackEndDeviceCollection::onComponentUpdated(Nortavex::ComponentPtr component, const QString& sender)
{
    qCDebug(lcScriptHost) << "BackEndDeviceCollection Component " << (component ? component->id() : 0)
                          << ", enabled=" << (component ? component->enabled() : false);
    Nortavex::DeviceCollection::onComponentUpdated(component, sender);
}

void BackEndDeviceCollection::onDeviceUpdated(Nortavex::DevicePtr device, const QString& sender)
{
    qCDebug(lcScriptHost) << "BackEndDeviceCollection Device " << (device ? device->id() : 0)
                          << ", enabled=" << (device ? device->enabled() : false);
    Nortavex::DeviceCollection::onDeviceUpdated(device, sender);
}
