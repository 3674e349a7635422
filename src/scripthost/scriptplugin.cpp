#include "scriptplugin.h"

#include "backendcomponentmanager.h"
#include "frontendscriptdevice.h"
#include "scriptdevice.h"

#include "script/boundedlib.h"
#include "script/luafunctions.h"
#include "script/qtluawrapper.h"
#include "shared/isettings.h"
#include "zandor/izandor6.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

#include "scripthostlogging.h"
#include <lauxlib.h>
#include <lualib.h>

ScriptPlugin::ScriptPlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
    qRegisterMetaType<BackEndComponentManager*>("BackEndComponentManager*");
    Nortavex::QtLuaWrapper::registerQObjects("BackEndComponentManager*");
}

QList<QSharedPointer<IZandorDevice>> ScriptPlugin::devices(IZandor6* host) const
{
    QList<QSharedPointer<IZandorDevice>> list;
    // A private state only for reading descriptors. Debian's Lua keeps no per-state user count,
    // so nothing else can hold it and it is closed at once.
    lua_State* L = luaL_newstate();
    if (!L)
        return list;
    luaL_openlibs(L);
    const QString base = host && host->settings() ? host->settings()->scriptPluginPath() : QString();
    if (!base.isEmpty())
        findPlugins(L, list, base, host);
    lua_close(L);
    return list;
}

void ScriptPlugin::findPlugins(
    lua_State* L, QList<QSharedPointer<IZandorDevice>>& list, const QString& directory, IZandor6* host)
{
    const QFileInfoList entries = QDir(directory).entryInfoList(
        { QStringLiteral("*.plugin") }, QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            if (entry.fileName() != QLatin1String(".") && entry.fileName() != QLatin1String(".."))
                findPlugins(L, list, entry.filePath(), host);
            continue;
        }
        if (!entry.fileName().endsWith(QLatin1String(".plugin"), Qt::CaseSensitive))
            continue;
        const QString path = entry.canonicalFilePath();
        qCDebug(lcScriptHost) << "ScriptPlugin::findPlugins / loading " << path;
        Config config;
        QString error;
        if (!loadConfig(L, config, path, host, error)) {
            qCDebug(lcScriptHost) << "ScriptPlugin::findPlugins / " << path << error;
            if (host)
                host->log(IZandor6::Error, QStringLiteral("ScriptPlugin::") + path, error,
                    QSharedPointer<Nortavex::BaseNode>());
            lua_settop(L, 0);
            continue;
        }
        try {
            if (host && host->isBackEnd()) {
                list << QSharedPointer<IZandorDevice>(new ScriptDevice(host, config.backEndScriptName,
                    config.name, config.description, config.id, config.backEndComponentManager));
            } else {
                list << QSharedPointer<IZandorDevice>(
                    new FrontEndScriptDevice(host, config.frontEndScriptName, config.frontEndIncludes,
                        config.id, config.name, config.description));
            }
        } catch (const std::exception& e) {
            qCDebug(lcScriptHost) << "ScriptPlugin::findPlugins / error creating " << path << e.what();
            if (host)
                host->log(IZandor6::Error, QStringLiteral("ScriptPlugin::") + path,
                    QString::fromLocal8Bit(e.what()), QSharedPointer<Nortavex::BaseNode>());
        }
        lua_settop(L, 0);
    }
}

namespace
{

// Text of a string or number field, else the fallback.
// The chunk may have given the table a metatable: read in protected calls.
void getField(lua_State* L, int table, const char* key)
{
    luaP_getField(L, table, key, nullptr, QStringLiteral("ScriptPlugin::loadConfig"));
}

QString textField(lua_State* L, int table, const char* key, const QString& fallback)
{
    getField(L, table, key);
    const int type = lua_type(L, -1);
    const QString text = (type == LUA_TSTRING || type == LUA_TNUMBER) ? luaP_toString(L, -1) : fallback;
    lua_pop(L, 1);
    return text;
}

bool trueField(lua_State* L, int table, const char* key)
{
    getField(L, table, key);
    const bool value = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 1);
    return value;
}

} // namespace

bool ScriptPlugin::loadConfig(
    lua_State* L, Config& config, const QString& path, IZandor6* host, QString& error)
{
    qCDebug(lcScriptHost) << "ScriptPlugin::loadConfig / loading " << path;
    lua_newtable(L);
    lua_setglobal(L, "plugin");
    // As the engine compiles code: source text only, a FIFO never waited for.
    if (Nortavex::Script::loadFileBounded(L, QFile::encodeName(path).constData()) != 0) {
        error = luaP_toString(L, -1);
        lua_pop(L, 1);
        qCDebug(lcScriptHost) << "ScriptPlugin::loadConfig / loadfile error: " << error << path;
        return false;
    }
    // Globals the chunk sets land in `plugin`; reads fall through to the real globals.
    lua_getglobal(L, "plugin");
    lua_newtable(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setfenv(L, -2);
    if (!luaP_pcall(L, 0, 0, host, QStringLiteral("ScriptPlugin"), error)) {
        lua_pop(L, 1);
        qCDebug(lcScriptHost) << "ScriptPlugin::loadConfig / pcall error: " << error << path;
        return false;
    }
    luaP_getGlobal(L, "plugin", host, QStringLiteral("ScriptPlugin::loadConfig"));
    const int table = lua_gettop(L);
    const QString notFound = QStringLiteral("NOT FOUND");
    config.name = textField(L, table, "name", notFound);
    config.description = textField(L, table, "description", notFound);
    getField(L, table, "id");
    // A number or numeric string, as a signed 32-bit whole number widened with its sign.
    config.id = lua_isnumber(L, -1) ? quint64(qint64(qint32(lua_tointeger(L, -1)))) : 0;
    lua_pop(L, 1);
    if (config.id == 0) {
        error = QStringLiteral("plugin id is set to 0 or missing, this is not valid.");
        lua_settop(L, table - 1);
        return false;
    }
    config.backEndComponentManager = trueField(L, table, "backEndComponentManager");
    config.frontEndComponentManager = trueField(L, table, "frontEndComponentManager");
    config.backEndScriptName = textField(L, table, "backEndScriptName", QString());
    config.frontEndScriptName = textField(L, table, "frontEndScriptName", QString());
    getField(L, table, "frontEndIncludes");
    if (lua_istable(L, -1)) {
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            config.frontEndIncludes << luaP_toString(L, -1);
            lua_pop(L, 1);
        }
    }
    lua_settop(L, table - 1);
    return true;
}
