#include "insteonintelligence.h"

#include "insteoncomponent.h"
#include "insteoncontrol.h"
#include "insteondmdevice.h"
#include "linkmodemlogging.h"
#include "luaplm.h"
#include "plm.h"
#include "script/ilua.h"
#include "script/luafunctions.h"
#include "script/qtluawrapper.h"
#include "shared/control.h"
#include "shared/device.h"
#include "zandor/izandor6.h"

using Nortavex::Script::ILuaPtr;

InsteonIntelligence::InsteonIntelligence(IZandor6* host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
    if (m_host)
        m_luaHandle
            = m_host->registerForLuaEvents([this](lua_State* L, bool open) { luaEvent(L, open); }, 100);
}

InsteonIntelligence::~InsteonIntelligence()
{
    releaseHost();
}

void InsteonIntelligence::releaseHost()
{
    if (m_host)
        m_host->unregisterForLuaEvents(m_luaHandle);
    m_host = nullptr;
    m_luaHandle = -1;
}

void InsteonIntelligence::luaEvent(lua_State* L, bool open)
{
    if (!open || !L)
        return;
    qCDebug(lcLinkmodem) << "InsteonIntelligence::luaEvent / loading profiles...";
    lua_getglobal(L, "linkmodem");
    const bool equipped = lua_istable(L, -1);
    lua_pop(L, 1);
    if (equipped)
        return;

    lua_newtable(L);
    static const luaP_Const retVals[] = { { "WAIT", 1 }, { "WAIT_RESET", 2 }, { "DONE", 0 }, { nullptr, 0 } };
    luaP_register_constants(L, "SendRetVals", retVals);
    lua_setglobal(L, "linkmodem");

    static const char chunk[] = "require('linkmodem')";
    if (luaL_loadbuffer(L, chunk, sizeof(chunk) - 1, "InsteonIntellegence") != 0) {
        const QString error = luaP_toString(L, -1, QString());
        if (m_host)
            m_host->console(error);
        qCDebug(lcLinkmodem) << "InsteonIntelligence::luaEvent / " << error;
    } else {
        QString error;
        if (!luaP_pcall(L, 0, 0, m_host, QStringLiteral("InsteonIntelligence::luaEvent"), error))
            qCDebug(lcLinkmodem) << "InsteonIntelligence::luaEvent / " << error;
    }
    lua_settop(L, 0);
    LuaPLM::registerLuaPLM(L);
    LuaPLM::registerLuaInsteonCommand(L);
}

namespace
{
void pushDevice(lua_State* L, InsteonDevicePtr device)
{
    Nortavex::QtLuaWrapper::pushQObject(L, device.data());
}
} // namespace

QString InsteonIntelligence::name(InsteonDevicePtr device)
{
    const QString source = QStringLiteral("InsteonIntelligence::name");
    ILuaPtr lua = m_host ? m_host->getLua(source) : ILuaPtr();
    if (!lua)
        return QStringLiteral("Unknown - No Lua State");
    if (!lua->pushFunction(QStringLiteral("linkmodem.name")))
        return QStringLiteral("Unknown - linkmodem.name not found.");
    lua_State* L = lua->state();
    pushDevice(L, device);
    QString error;
    if (!lua->pcall(1, 1, source, error)) {
        lua_pop(L, 1);
        qCDebug(lcLinkmodem) << "InsteonIntelligence::name / error " << error;
        return QStringLiteral("Unknown - Lua error in name function.");
    }
    const QString result = luaP_toString(L, -1);
    lua_pop(L, 1);
    return result;
}

int InsteonIntelligence::aldbAddress(InsteonDevicePtr device)
{
    ILuaPtr lua = m_host ? m_host->getLua(QStringLiteral("InsteonIntelligence::aldbAddress")) : ILuaPtr();
    if (!lua || !lua->pushFunction(QStringLiteral("linkmodem.aldbStart")))
        return -1;
    lua_State* L = lua->state();
    pushDevice(L, device);
    QString error;
    if (!lua->pcall(1, 1, QStringLiteral("InsteonIntelligence::aldbStart"), error)) {
        lua_pop(L, 1);
        qCDebug(lcLinkmodem) << "InsteonIntelligence::aldbAddress /" << error;
        return -1;
    }
    const int result = int(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return result;
}

bool InsteonIntelligence::shouldPing(InsteonDevicePtr device)
{
    const QString source = QStringLiteral("InsteonIntelligence::shouldPing");
    ILuaPtr lua = m_host ? m_host->getLua(source) : ILuaPtr();
    if (!lua || !lua->pushFunction(QStringLiteral("linkmodem.shouldPing")))
        return false;
    lua_State* L = lua->state();
    pushDevice(L, device);
    QString error;
    if (!lua->pcall(1, 1, source, error)) {
        lua_pop(L, 1);
        qCDebug(lcLinkmodem) << "InsteonIntelligence::shouldPing /" << error;
        return false;
    }
    const bool result = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return result;
}

namespace
{
// A nil field is skipped; anything else is applied as its text.
// The tables are the script's: their __index may fail or never end.
bool getField(lua_State* L, const char* field)
{
    return luaP_getField(L, -1, field, nullptr, QStringLiteral("InsteonIntelligence::createDMDevices"));
}

template <typename Apply> void readField(lua_State* L, const char* field, Apply apply)
{
    getField(L, field);
    if (!lua_isnil(L, -1))
        apply(luaP_toString(L, -1));
    lua_pop(L, 1);
}

void readControls(lua_State* L, Nortavex::Device* device)
{
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        if (lua_istable(L, -1)) {
            auto* control = new Nortavex::Control(device);
            readField(L, "name", [control](const QString& v) { control->setName(v); });
            readField(L, "internalId", [control](const QString& v) { control->setInternalId(v); });
            readField(L, "config", [control](const QString& v) { control->setConfig(v); });
            getField(L, "dtype");
            if (!lua_isnil(L, -1))
                control->setDtype(int(lua_tointeger(L, -1)));
            lua_pop(L, 1);
            readField(L, "dconfig", [control](const QString& v) { control->setDconfig(v); });
        }
        lua_pop(L, 1);
    }
}
} // namespace

bool InsteonIntelligence::createDMDevices(InsteonDevicePtr device, Nortavex::Component* component)
{
    ILuaPtr lua = m_host ? m_host->getLua(QStringLiteral("InsteonIntelligence::createDMDevices")) : ILuaPtr();
    if (!lua) {
        qCDebug(lcLinkmodem) << "InsteonIntelligence::createDMDevices / no lua state.";
        return false;
    }
    if (!lua->pushFunction(QStringLiteral("linkmodem.create"))) {
        qCDebug(lcLinkmodem) << "InsteonIntelligence::createDMDevices / no linkmodem.create function.";
        return false;
    }
    lua_State* L = lua->state();
    pushDevice(L, device);
    QString error;
    if (!lua->pcall(1, 1, QStringLiteral("InsteonIntelligence::create"), error)) {
        lua_pop(L, 1);
        qCDebug(lcLinkmodem) << "InsteonIntelligence::createDMDevices /" << error;
        return false;
    }
    if (!lua_istable(L, -1)) {
        qCDebug(lcLinkmodem) << "InsteonIntelligence::create / no devices returned." << device->toString();
        lua_pop(L, 1);
        return false;
    }
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        if (lua_istable(L, -1)) {
            auto* dmDevice = new Nortavex::Device(component);
            readField(L, "name", [dmDevice](const QString& v) { dmDevice->setName(v); });
            readField(L, "internalId", [dmDevice](const QString& v) { dmDevice->setInternalId(v); });
            readField(L, "config", [dmDevice](const QString& v) { dmDevice->setConfig(v); });
            readField(L, "devTemplate", [dmDevice](const QString& v) { dmDevice->setDevTemplate(v); });
            getField(L, "controls");
            if (lua_istable(L, -1))
                readControls(L, dmDevice);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return true;
}

void InsteonIntelligence::poll(InsteonDevicePtr device, InsteonDMDevice* dmDevice, PLM* plm)
{
    const QString source = QStringLiteral("InsteonIntelligence::poll");
    ILuaPtr lua = m_host ? m_host->getLua(source) : ILuaPtr();
    if (!lua) {
        qCDebug(lcLinkmodem) << "InsteonIntelligence::poll / no lua state.";
        return;
    }
    if (!lua->pushFunction(QStringLiteral("linkmodem.poll"))) {
        qCDebug(lcLinkmodem) << "InsteonIntelligence::poll / no linkmodem.poll function."
                             << int(device->deviceCat()) << int(device->deviceSubCat());
        return;
    }
    lua_State* L = lua->state();
    pushDevice(L, device);
    Nortavex::QtLuaWrapper::pushQObject(L, dmDevice);
    LuaPLM::pushLuaPLM(L, plm);
    QString error;
    if (!lua->pcall(3, 0, source, error)) {
        lua_pop(L, 1);
        qCDebug(lcLinkmodem) << "InsteonIntelligence::poll /" << error;
    }
}

void InsteonIntelligence::receive(const InsteonCommand& command, InsteonComponent* component, PLM* plm)
{
    const QString source = QStringLiteral("InsteonIntelligence::receive");
    InsteonDevicePtr device = plm ? plm->device(command.fromAddress()) : InsteonDevicePtr();
    if (!device) {
        qCDebug(lcLinkmodem) << "InsteonIntelligence::receive / no device found for address "
                             << command.fromAddress().toString();
        return;
    }
    ILuaPtr lua = m_host ? m_host->getLua(source) : ILuaPtr();
    if (!lua) {
        qCDebug(lcLinkmodem) << "InsteonIntelligence::receive / no lua state.";
        return;
    }
    if (!lua->pushFunction(QStringLiteral("linkmodem.receive"))) {
        qCDebug(lcLinkmodem) << "InsteonIntelligence::receive / no linkmodem.receive function.";
        return;
    }
    lua_State* L = lua->state();
    pushDevice(L, device);
    LuaPLM::pushLuaInsteonCommand(L, command);
    Nortavex::QtLuaWrapper::pushQObject(L, component);
    LuaPLM::pushLuaPLM(L, plm);
    QString error;
    if (!lua->pcall(4, 0, source, error)) {
        lua_pop(L, 1);
        qCDebug(lcLinkmodem) << "InsteonIntelligence::receive /" << error;
    }
}

void InsteonIntelligence::setValue(InsteonDevicePtr device, InsteonDMDevice* dmDevice,
    InsteonControl* control, PLM* plm, const QString& value, const QString& sender)
{
    const QString source = QStringLiteral("InsteonIntelligence::setValue");
    ILuaPtr lua = m_host ? m_host->getLua(source) : ILuaPtr();
    if (!lua) {
        qCDebug(lcLinkmodem) << "InsteonIntelligence::setValue / no lua state.";
        return;
    }
    if (!lua->pushFunction(QStringLiteral("linkmodem.setValue"))) {
        qCDebug(lcLinkmodem) << "InsteonIntelligence::setValue / no linkmodem.setValue function.";
        return;
    }
    lua_State* L = lua->state();
    pushDevice(L, device);
    Nortavex::QtLuaWrapper::pushQObject(L, dmDevice);
    Nortavex::QtLuaWrapper::pushQObject(L, control);
    LuaPLM::pushLuaPLM(L, plm);
    luaP_pushString(L, value);
    luaP_pushString(L, sender);
    QString error;
    if (!lua->pcall(6, 0, source, error)) {
        lua_pop(L, 1);
        qCDebug(lcLinkmodem) << "InsteonIntelligence::setValue /" << error;
    }
}
