#include "backendcomponent.h"

#include "backenddevice.h"
#include "scriptcommon.h"

#include "script/ilua.h"
#include "zandor/izandor6.h"

BackendComponent::BackendComponent(IZandor6* host, const Nortavex::Component& description, QObject* parent)
    : Nortavex::Component(description, parent)
    , m_host(host)
{
    connectSignals();
}

BackendComponent::BackendComponent(IZandor6* host, QObject* parent)
    : Nortavex::Component(parent)
    , m_host(host)
{
    connectSignals();
}

BackendComponent::~BackendComponent()
{
    notify("onDeleted");
}

void BackendComponent::connectSignals()
{
    connect(this, &Nortavex::Component::configChanged, this, &BackendComponent::onConfigChanged);
    connect(this, &Nortavex::Component::enabledChanged, this, &BackendComponent::onEnabledChanged);
    connect(this, &Nortavex::Component::internalIdChanged, this, &BackendComponent::onInternalIdChanged);
    connect(this, &Nortavex::Component::nameChanged, this, &BackendComponent::onNameChanged);
}

bool BackendComponent::selfCall(lua_State* L, const char* method, int nargs, int nresults)
{
    return ScriptCommon::selfCall(
        L, m_luaRef, QStringLiteral("BackendComponent::selfCall::"), method, nargs, nresults, m_host);
}

void BackendComponent::notify(const char* method)
{
    if (m_luaRef == LUA_NOREF || !m_host)
        return;
    auto lua = m_host->getLua(QStringLiteral("BackendComponent::onXXXUpdated ") + QLatin1String(method));
    if (lua)
        selfCall(lua->state(), method, 0, 0);
}

void BackendComponent::onConfigChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onConfigChanged");
}

void BackendComponent::onEnabledChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onEnabledChanged");
}

void BackendComponent::onInternalIdChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onInternalIdChanged");
}

void BackendComponent::onNameChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onNameChanged");
}

void BackendComponent::start()
{
    if (isRunning())
        return;
    auto lua = m_host ? m_host->getLua(QStringLiteral("BackendComponent::start")) : nullptr;
    if (!lua)
        return;
    Nortavex::Component::start();
    selfCall(lua->state(), "start", 0, 0);
}

void BackendComponent::stop()
{
    if (!isRunning())
        return;
    auto lua = m_host ? m_host->getLua(QStringLiteral("BackendComponent::stop")) : nullptr;
    if (lua)
        selfCall(lua->state(), "stop", 0, 0);
    Nortavex::Component::stop();
}

void BackendComponent::scriptStart()
{
    auto lua = m_host ? m_host->getLua(QStringLiteral("BackendComponent::scriptStart")) : nullptr;
    if (lua)
        selfCall(lua->state(), "start", 0, 0);
}

void BackendComponent::scriptDeinit(lua_State* L)
{
    if (m_luaRef == LUA_NOREF)
        return;
    ScriptCommon::release(L, m_luaRef);
    for (QObject* child : children())
        if (auto* device = qobject_cast<BackendDevice*>(child))
            device->scriptDeinit(L);
}
