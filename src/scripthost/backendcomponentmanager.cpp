#include "backendcomponentmanager.h"

#include "scriptcommon.h"

#include "script/ilua.h"
#include "script/luafunctions.h"
#include "script/qtluawrapper.h"
#include "zandor/izandor6.h"

#include "scripthostlogging.h"
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

BackEndComponentManager::BackEndComponentManager(quint64 id, IZandor6* host)
    : IZandorComponentManager(nullptr)
    , m_id(id)
    , m_host(host)
    , m_collection(id, host, this)
{
    connect(&m_collection, &Nortavex::DeviceCollection::hardwareValueChanged, this,
        &IZandorComponentManager::hardwareValueChanged);
    connect(&m_collection, &Nortavex::DeviceCollection::hardwareStatusChanged, this,
        &IZandorComponentManager::hardwareStatusChanged);
}

BackEndComponentManager::~BackEndComponentManager()
{
    if (m_luaRef != LUA_NOREF && m_host) {
        auto lua = m_host->getLua(QStringLiteral("BackEndComponentManager::onXXXUpdatedonDeleted"));
        if (lua)
            selfCall(lua->state(), "onDeleted", 0, 0);
    }
}

Nortavex::DeviceCollection* BackEndComponentManager::deviceCollection()
{
    return &m_collection;
}

bool BackEndComponentManager::selfCall(lua_State* L, const char* method, int nargs, int nresults)
{
    return ScriptCommon::selfCall(
        L, m_luaRef, QStringLiteral("BackEndComponentManager::selfCall::"), method, nargs, nresults, m_host);
}

void BackEndComponentManager::setLuaRef(lua_State* L, int reference)
{
    m_luaRef = reference;
    Nortavex::QtLuaWrapper::pushQObject(L, &m_collection, false);
    if (!selfCall(L, "createDeviceCollection", 1, 1)) {
        qCDebug(lcScriptHost)
            << "BackEndComponentManager::BackEndComponentManager / could not get deviceCollection.";
        return;
    }
    const int collectionRef = luaP_ref(L, -1);
    lua_pop(L, 1);
    m_collection.setLuaRef(L, collectionRef);
}

void BackEndComponentManager::scriptDeinit(lua_State* L)
{
    if (m_luaRef == LUA_NOREF)
        return;
    ScriptCommon::release(L, m_luaRef);
    m_collection.scriptDeinit(L);
}

bool BackEndComponentManager::createDevs(QString json)
{
    qCDebug(lcScriptHost) << "BackEndComponentManager::createDevs" << json;
    Nortavex::Component* component = ScriptCommon::createFromJSON(json);
    if (!component) {
        qCDebug(lcScriptHost) << "BackEndComponentManager::createDevs / could not parse";
        return false;
    }
    emit createDevices(Nortavex::ComponentPtr(component));
    return true;
}

bool BackEndComponentManager::parseIds(const QString& json, QList<quint64>& ids)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isArray())
        return false;
    for (const QJsonValue& value : document.array())
        ids << quint64(value.isDouble() ? qint64(value.toDouble()) : qint64(0));
    return true;
}

bool BackEndComponentManager::deleteDevices(QString json)
{
    QList<quint64> ids;
    if (!parseIds(json, ids))
        return false;
    for (quint64 id : ids)
        emit deleteDevice(id);
    return true;
}

bool BackEndComponentManager::deleteControls(QString json)
{
    QList<quint64> ids;
    if (!parseIds(json, ids))
        return false;
    for (quint64 id : ids)
        emit deleteControl(id);
    return true;
}
