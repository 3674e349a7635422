#include "backenddevice.h"

#include "backendcontrol.h"
#include "scriptcommon.h"

#include "script/ilua.h"
#include "zandor/izandor6.h"

BackendDevice::BackendDevice(IZandor6* host, const Nortavex::Device& description, QObject* parent)
    : Nortavex::Device(description, parent)
    , m_host(host)
{
    connectSignals();
}

BackendDevice::BackendDevice(IZandor6* host, QObject* parent)
    : Nortavex::Device(parent)
    , m_host(host)
{
    connectSignals();
}

BackendDevice::~BackendDevice()
{
    notify("onDeleted");
}

void BackendDevice::connectSignals()
{
    connect(this, &Nortavex::Device::componentIdChanged, this, &BackendDevice::onComponentIdChanged);
    connect(this, &Nortavex::Device::configChanged, this, &BackendDevice::onConfigChanged);
    connect(this, &Nortavex::Device::devTemplateChanged, this, &BackendDevice::onDevTemplateChanged);
    connect(this, &Nortavex::Device::enabledChanged, this, &BackendDevice::onEnabledChanged);
    connect(this, &Nortavex::Device::internalIdChanged, this, &BackendDevice::onInternalIdChanged);
    connect(this, &Nortavex::Device::locationIdChanged, this, &BackendDevice::onLocationIdChanged);
    connect(this, &Nortavex::Device::nameChanged, this, &BackendDevice::onNameChanged);
    connect(this, &Nortavex::Device::statusChanged, this, &BackendDevice::onStatusChanged);
}

bool BackendDevice::selfCall(lua_State* L, const char* method, int nargs, int nresults)
{
    return ScriptCommon::selfCall(
        L, m_luaRef, QStringLiteral("BackendDevice::selfCall::"), method, nargs, nresults, m_host);
}

void BackendDevice::notify(const char* method)
{
    if (m_luaRef == LUA_NOREF || !m_host)
        return;
    auto lua = m_host->getLua(QStringLiteral("BackendDevice::onXXXUpdated ") + QLatin1String(method));
    if (lua)
        selfCall(lua->state(), method, 0, 0);
}

void BackendDevice::onComponentIdChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onComponentIdChanged");
}

void BackendDevice::onConfigChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onConfigChanged");
}

void BackendDevice::onDevTemplateChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onDevTemplateChanged");
}

void BackendDevice::onEnabledChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onEnabledChanged");
}

void BackendDevice::onInternalIdChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onInternalIdChanged");
}

void BackendDevice::onLocationIdChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onLocationIdChanged");
}

void BackendDevice::onNameChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onNameChanged");
}

void BackendDevice::onStatusChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onStatusChanged");
}

void BackendDevice::start()
{
    if (isRunning())
        return;
    Nortavex::Device::start();
    auto lua = m_host ? m_host->getLua(QStringLiteral("BackendDevice::callStart")) : nullptr;
    if (lua)
        selfCall(lua->state(), "start", 0, 0);
}

void BackendDevice::stop()
{
    if (!isRunning())
        return;
    auto lua = m_host ? m_host->getLua(QStringLiteral("BackendDevice::callStop")) : nullptr;
    if (lua)
        selfCall(lua->state(), "stop", 0, 0);
    Nortavex::Device::stop();
}

void BackendDevice::scriptStart()
{
    auto lua = m_host ? m_host->getLua(QStringLiteral("BackendDevice::callStart")) : nullptr;
    if (lua)
        selfCall(lua->state(), "start", 0, 0);
}

QObjectList BackendDevice::controls(QString internalId)
{
    QObjectList result;
    for (QObject* child : children()) {
        auto* control = qobject_cast<Nortavex::Control*>(child);
        if (control && (internalId.isEmpty() || control->internalId() == internalId))
            result << control;
    }
    return result;
}

void BackendDevice::scriptDeinit(lua_State* L)
{
    if (m_luaRef == LUA_NOREF)
        return;
    ScriptCommon::release(L, m_luaRef);
    for (QObject* child : children())
        if (auto* control = qobject_cast<BackendControl*>(child))
            control->scriptDeinit(L);
}
