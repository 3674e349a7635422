#include "scriptcommon.h"

#include "script/luafunctions.h"
#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"

#include "scripthostlogging.h"
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QVariantMap>

namespace ScriptCommon
{

bool selfCall(lua_State* L, int& reference, const QString& prefix, const char* method, int nargs,
    int nresults, IZandor6* host)
{
    const QString source = prefix + QLatin1String(method);
    if (reference == LUA_NOREF) {
        lua_pop(L, nargs);
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    if (!lua_istable(L, -1)) {
        qCDebug(lcScriptHost) << source + QStringLiteral(" / reference was not a table.") << lua_type(L, -1);
        release(L, reference);
        lua_pop(L, nargs + 1);
        return false;
    }
    // The object is the script's: its __index may fail or never end.
    luaP_getField(L, -1, method, host, source);
    if (!lua_isfunction(L, -1)) {
        qCDebug(lcScriptHost) << source + QStringLiteral(" / not a function ") << method;
        lua_pop(L, nargs + 2);
        return false;
    }
    // Stack: args..., object, function -> function, object, args...
    const int firstArg = lua_gettop(L) - nargs - 1;
    lua_insert(L, firstArg);
    lua_insert(L, firstArg + 1);
    QString error;
    if (!luaP_pcall(L, nargs + 1, nresults, host, source, error)) {
        qCDebug(lcScriptHost) << source + QStringLiteral(" / script error: ") << error;
        lua_pop(L, 1);
        return false;
    }
    return true;
}

void release(lua_State* L, int& reference)
{
    if (reference != LUA_NOREF && reference != LUA_REFNIL)
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
    reference = LUA_NOREF;
}

namespace
{

    void writeProperties(QObject* object, const QVariantMap& values)
    {
        const QMetaObject* meta = object->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            const QString name = QString::fromLatin1(property.name());
            if (!values.contains(name) || !property.isWritable())
                continue;
            // A value that does not convert leaves the default.
            QVariant value = values.value(name);
            if (!value.convert(property.userType()))
                continue;
            property.write(object, value);
        }
    }

} // namespace

Nortavex::Component* createFromJSON(const QString& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcScriptHost) << "ScriptComponentManager::createFromJSON / could not parse";
        return nullptr;
    }
    const QVariantMap map = document.isObject() ? document.object().toVariantMap() : QVariantMap();
    auto* component = new Nortavex::Component;
    writeProperties(component, map);
    if (map.contains(QStringLiteral("pluginId")))
        component->setPluginId(map.value(QStringLiteral("pluginId")).toULongLong());
    const QVariant devices = map.value(QStringLiteral("devices"));
    const QVariantList deviceList = devices.type() == QVariant::List ? devices.toList() : QVariantList();
    for (const QVariant& entry : deviceList) {
        const QVariantMap deviceMap = entry.toMap();
        auto* device = new Nortavex::Device(component);
        writeProperties(device, deviceMap);
        const QVariant controls = deviceMap.value(QStringLiteral("controls"));
        const QVariantList controlList
            = controls.type() == QVariant::List ? controls.toList() : QVariantList();
        for (const QVariant& controlEntry : controlList) {
            const QVariantMap controlMap = controlEntry.toMap();
            auto* control = new Nortavex::Control(device);
            writeProperties(control, controlMap);
            if (controlMap.contains(QStringLiteral("dtype")))
                control->setDtype(controlMap.value(QStringLiteral("dtype")).toInt());
        }
    }
    return component;
}

} // namespace ScriptCommon
