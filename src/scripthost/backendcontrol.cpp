#include "backendcontrol.h"

#include "scriptcommon.h"

#include "script/ilua.h"
#include "script/luafunctions.h"
#include "zandor/izandor6.h"

BackendControl::BackendControl(IZandor6* host, const Nortavex::Control& description, QObject* parent)
    : Nortavex::Control(description, parent)
    , m_host(host)
{
    connectSignals();
}

BackendControl::BackendControl(IZandor6* host, QObject* parent)
    : Nortavex::Control(parent)
    , m_host(host)
{
    connectSignals();
}

BackendControl::~BackendControl()
{
    notify("onDeleted");
}

void BackendControl::connectSignals()
{
    connect(this, &Nortavex::Control::valueChanged, this, &BackendControl::onValueChanged);
    connect(this, &Nortavex::Control::configChanged, this, &BackendControl::onConfigChanged);
    connect(this, &Nortavex::Control::dconfigChanged, this, &BackendControl::onDconfigChanged);
    connect(this, &Nortavex::Control::deviceIdChanged, this, &BackendControl::onDeviceIdChanged);
    connect(this, &Nortavex::Control::internalIdChanged, this, &BackendControl::onInternalIdChanged);
    connect(this, &Nortavex::Control::nameChanged, this, &BackendControl::onNameChanged);
    connect(this, &Nortavex::Control::dtypeChanged, this, &BackendControl::onDtypeChanged);
}

bool BackendControl::selfCall(lua_State* L, const char* method, int nargs, int nresults)
{
    return ScriptCommon::selfCall(
        L, m_luaRef, QStringLiteral("BackendControl::selfCall::"), method, nargs, nresults, m_host);
}

void BackendControl::notify(const char* method)
{
    if (m_luaRef == LUA_NOREF || !m_host)
        return;
    auto lua = m_host->getLua(QStringLiteral("BackendControl::onXXXUpdated ") + QLatin1String(method));
    if (lua)
        selfCall(lua->state(), method, 0, 0);
}

void BackendControl::onValueChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onValueChanged");
}

void BackendControl::onConfigChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onConfigChanged");
}

void BackendControl::onDconfigChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onDConfigChanged");
}

void BackendControl::onDeviceIdChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onDeviceIdChanged");
}

void BackendControl::onInternalIdChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onInternalIdChanged");
}

void BackendControl::onNameChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onNameChanged");
}

void BackendControl::onDtypeChanged(quint64, Nortavex::DMObject::Type)
{
    notify("onDTypeChanged");
}

void BackendControl::requestValueChange(QString value, QString sender)
{
    // Only the script decides whether the value changes; the base echo is not run.
    if (m_luaRef == LUA_NOREF || !m_host)
        return;
    auto lua = m_host->getLua(QStringLiteral("BackendControl::requestValueChange"));
    if (!lua)
        return;
    lua_State* L = lua->state();
    luaP_pushString(L, value);
    luaP_pushString(L, sender);
    selfCall(L, "onRequestValueChanged", 2, 0);
}

void BackendControl::scriptDeinit(lua_State* L)
{
    ScriptCommon::release(L, m_luaRef);
}
