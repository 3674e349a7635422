#pragma once

#include "script/luaapi.h"
#include "zandor/izandorplugin6.h"

#include <QStringList>

// The plug-in object of the script plug-ins: one device per ".plugin" descriptor below the
// plug-in base directory, read afresh on every devices() call.
class ScriptPlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.Nortavex.Plugins.ScriptPlugin" FILE "scripthost_metadata.json")
    Q_INTERFACES(IZandorPlugin6)

public:
    // What one descriptor says.
    struct Config {
        QString name;
        QString description;
        quint64 id = 0;
        QString backEndScriptName;
        QString frontEndScriptName;
        QStringList frontEndIncludes;
        bool backEndComponentManager = false;
        bool frontEndComponentManager = false;
    };

    explicit ScriptPlugin(QObject* parent = nullptr);

    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;

    static void findPlugins(
        lua_State* L, QList<QSharedPointer<IZandorDevice>>& list, const QString& directory, IZandor6* host);
    static bool loadConfig(lua_State* L, Config& config, const QString& path, IZandor6* host, QString& error);
};
