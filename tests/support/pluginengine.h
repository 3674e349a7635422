#pragma once

// A back end's engine with the named plug-in libraries and the test plug-in loaded from one
// temporary plug-in folder, their devices enabled; the test plug-in's commands report their runs.

#include "enginefixture.h"

#include "pluginlibrary.h"
#include "shared/pluginmanager.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStringList>

namespace PluginEngine
{

using namespace Nortavex;
using namespace EngineFixture;

constexpr qint64 TestDeviceId = 9001;

inline QString pluginPath(const QString& library)
{
    return QStringLiteral(ZANDOR_PLUGIN_DIR "/lib") + library + QStringLiteral(".so");
}

struct PluginsEngine {
    QTemporaryDir plugins;
    std::unique_ptr<Fixture> f { new Fixture };
    bool ok = false;

    PluginsEngine(const QStringList& libraries, QList<quint64> deviceIds)
    {
        QStringList files;
        for (const QString& library : libraries)
            files << pluginPath(library);
        files << ZandorTest::PluginLibrary::testPluginPath();
        for (const QString& file : files)
            if (!QFile::copy(file, plugins.filePath(QFileInfo(file).fileName())))
                return;
        deviceIds << quint64(TestDeviceId);
        f->settings->setEnabledDevices(deviceIds);
        f->engine->pluginManager()->setPluginDirectory(plugins.path());
        ok = f->engine->start();
    }
    Nortavex::Engine& engine() { return *f->engine; }
    QObject* testDevice() { return engine().pluginManager()->device(TestDeviceId, true).data(); }
    QSharedPointer<IZandorDevice> device(quint64 id) { return engine().pluginManager()->device(id, true); }
};

// A command of the test plug-in that reports its run (commandTriggered) and returns result.
inline CommandNodePtr testCommand(BaseNodePtr parent, quint64 id, int result = 2)
{
    auto node = addCommand(parent, id, TestDeviceId, 1);
    node->action()->setsValue1(QStringLiteral("cmd %1").arg(id));
    node->action()->setiValue1(QString::number(result));
    return node;
}

// A device's actions in order, "type.subtype:kind:name" joined by "|": one string a test compares.
inline QString actionList(QSharedPointer<IZandorDevice> device)
{
    QStringList items;
    for (const auto& action : device->actions()) {
        int kind = 0;
        const QString name = action->name(&kind);
        items << QStringLiteral("%1.%2:%3:%4")
                     .arg(action->actionType())
                     .arg(action->actionSubType())
                     .arg(kind)
                     .arg(name);
    }
    return items.join(QLatin1Char('|'));
}

} // namespace PluginEngine
