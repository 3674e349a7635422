#pragma once

// A real engine with the scripthost plug-in loaded from a temporary plug-in folder and the sample
// script plug-ins copied below the engine's script plug-in directory.

#include "enginefixture.h"

#include "pluginlibrary.h"
#include "script/ilua.h"
#include "script/luafunctions.h"
#include "shared/pluginmanager.h"
#include "zandor/izandordevice.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStringList>

namespace ScriptFixture
{

using namespace Nortavex;
using namespace EngineFixture;

constexpr quint64 SampleId = 7301;
constexpr quint64 ActionsId = 4;

inline QString pluginPath(const QString& name)
{
    return QStringLiteral(ZANDOR_PLUGIN_DIR) + QStringLiteral("/lib") + name + QStringLiteral(".so");
}

// Copies a folder tree.
inline bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

inline void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}

struct ScriptEngine {
    QTemporaryDir plugins;
    std::unique_ptr<Fixture> f { new Fixture };
    bool ok = false;

    // Extra files below the script plug-in directory, written before the engine starts.
    explicit ScriptEngine(const QList<QPair<QString, QByteArray>>& extra = {}, bool withActions = false,
        QList<quint64> enabled = { SampleId })
    {
        if (!QFile::copy(pluginPath(QStringLiteral("scripthost")),
                plugins.filePath(QStringLiteral("libscripthost.so"))))
            return;
        if (withActions
            && !QFile::copy(pluginPath(QStringLiteral("zandoractions")),
                plugins.filePath(QStringLiteral("libzandoractions.so"))))
            return;
        if (!copyTree(QStringLiteral(ZANDOR_TEST_DATA_DIR) + QStringLiteral("/plugins"), scriptDir()))
            return;
        for (const auto& file : extra)
            writeFile(scriptDir() + QLatin1Char('/') + file.first, file.second);
        if (withActions)
            enabled << ActionsId;
        f->settings->setEnabledDevices(enabled);
        f->engine->pluginManager()->setPluginDirectory(plugins.path());
        ok = f->engine->start();
    }
    QString scriptDir() const { return f->settings->scriptPluginPath(); }
    Engine& engine() { return *f->engine; }
    QSharedPointer<IZandorDevice> device(quint64 id = SampleId)
    {
        return engine().pluginManager()->device(id, false);
    }

    // The strings of a global Lua list of the engine's state.
    QStringList luaList(const char* global = "sampleCalls")
    {
        QStringList result;
        auto lua = engine().getLua(QStringLiteral("test"));
        if (!lua)
            return { QStringLiteral("no lua") };
        lua_State* L = lua->state();
        lua_getglobal(L, global);
        if (lua_istable(L, -1)) {
            for (int i = 1;; ++i) {
                lua_rawgeti(L, -1, i);
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    break;
                }
                result << luaP_toString(L, -1);
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
        return result;
    }
    void clearLuaList(const char* global = "sampleCalls")
    {
        auto lua = engine().getLua(QStringLiteral("test"));
        lua_newtable(lua->state());
        lua_setglobal(lua->state(), global);
    }
};

} // namespace ScriptFixture
