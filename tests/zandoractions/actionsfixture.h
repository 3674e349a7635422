#pragma once

// An engine with the core actions plug-in and the test plug-in loaded from one temporary
// plug-in folder, and builders for nodes of both.

#include "enginefixture.h"

#include "pluginlibrary.h"
#include "shared/pluginmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSignalSpy>

namespace ActionsFixture
{

using namespace Nortavex;
using namespace EngineFixture;

constexpr qint64 ActionsId = 4;
constexpr qint64 TestDeviceId = 9001;

inline QString actionsPluginPath()
{
    return QStringLiteral(ZANDOR_PLUGIN_DIR) + QStringLiteral("/libzandoractions.so");
}

struct ActionsEngine {
    QTemporaryDir plugins;
    std::unique_ptr<Fixture> f { new Fixture };
    bool ok = false;

    ActionsEngine()
    {
        const QString test = ZandorTest::PluginLibrary::testPluginPath();
        if (!QFile::copy(actionsPluginPath(), plugins.filePath(QStringLiteral("libzandoractions.so")))
            || !QFile::copy(test, plugins.filePath(QFileInfo(test).fileName())))
            return;
        f->settings->setEnabledDevices({ quint64(ActionsId), quint64(TestDeviceId) });
        f->engine->pluginManager()->setPluginDirectory(plugins.path());
        ok = f->engine->start();
    }
    Engine& engine() { return *f->engine; }
    QObject* testDevice() { return engine().pluginManager()->device(TestDeviceId, true).data(); }

    // Sends the event and waits until the engine has processed it; the ids of the test
    // plug-in's commands that ran, in order.
    QList<quint64> run(const QString& eventText, QList<QVariantList>* logs = nullptr)
    {
        // The test device is gone while it is disabled; a stand-in object then records nothing.
        QObject none;
        QObject* device = testDevice();
        QSignalSpy ran(device ? device : &none,
            device ? SIGNAL(commandTriggered(quint64, QString)) : SIGNAL(destroyed()));
        QSignalSpy done(f->engine.get(), &Engine::eventProcessed);
        QSignalSpy logged(f->engine.get(), &Engine::logSent);
        engine().triggerEvent(eventText, 1, {}, 1);
        QList<quint64> got;
        if (!done.wait(5000))
            return { 999999 };
        for (const auto& args : ran)
            got << args.at(0).toULongLong();
        if (logs)
            for (const auto& args : logged)
                if (args.at(0).toInt() >= IZandor6::Error)
                    *logs << args;
        return got;
    }
};

// A command of the test plug-in that reports its run and returns result.
inline CommandNodePtr testCommand(BaseNodePtr parent, quint64 id, int result = 2)
{
    auto node = addCommand(parent, id, TestDeviceId, 1);
    node->action()->setsValue1(QStringLiteral("cmd %1").arg(id));
    node->action()->setiValue1(QString::number(result));
    return node;
}

inline CommandNodePtr actionCommand(BaseNodePtr parent, quint64 id, int subType)
{
    return addCommand(parent, id, ActionsId, subType);
}

} // namespace ActionsFixture
