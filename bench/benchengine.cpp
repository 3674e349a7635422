#include "benchengine.h"

#include "shared/basenode.h"
#include "shared/commandnode.h"
#include "shared/eventnode.h"
#include "shared/pluginmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace Nortavex;

namespace ZandorBench
{

BenchEngine::BenchEngine(const EngineSetup& setup)
{
    const QString app = appDir();
    QString plugins = setup.pluginDirectory;
    if (plugins.isEmpty()) {
        plugins = m_dir.filePath(QStringLiteral("plugins"));
        QDir().mkpath(plugins);
        for (const QString& file : setup.pluginFiles) {
            if (!QFile::copy(file, plugins + QLatin1Char('/') + QFileInfo(file).fileName())) {
                m_failure = "plug-in not built";
                return;
            }
        }
    }
    QDir().mkpath(app);
    if (setup.prepare && !setup.prepare(app)) {
        m_failure = "could not prepare the application folder";
        return;
    }
    m_settings.reset(new Settings(
        app, m_dir.filePath(QStringLiteral("data")), QStringLiteral("bench"), QStringLiteral("bench"), true));
    m_settings->setEnabledDevices(setup.enabledDevices);
    m_engine.reset(new Engine(*m_settings, m_hub, app));
    m_engine->pluginManager()->setPluginDirectory(plugins);
    QObject::connect(m_engine.get(), &Engine::eventProcessed, [this](const Event&) { ++m_done; });
    if (setup.countErrors) {
        QObject::connect(m_engine.get(), &Engine::logSent,
            [this](int level, const QString&, const QString&, const QString&, quint64) {
                if (level >= IZandor6::Error)
                    ++m_errors;
            });
    }
    if (!m_engine->start()) {
        m_failure = "engine did not start";
        return;
    }
    for (quint64 id : setup.enabledDevices) {
        if (!m_engine->pluginManager()->device(qint64(id), true)) {
            m_failure = "plug-in not loaded";
            return;
        }
    }
}

BenchEngine::~BenchEngine()
{
    if (m_engine) {
        QObject::disconnect(m_engine.get(), nullptr, nullptr, nullptr);
        m_engine->shutdown();
    }
}

QString BenchEngine::appDir() const
{
    return m_dir.filePath(QStringLiteral("app"));
}

void BenchEngine::run(const QString& eventString, int deviceId, int count)
{
    const int until = m_done + count;
    for (int i = 0; i < count; ++i)
        m_engine->triggerEvent(eventString, deviceId, {}, 1);
    while (m_done < until)
        QCoreApplication::processEvents();
}

Nortavex::FileNodePtr eventMacros(int count,
    const std::function<void(int i, Nortavex::EventNode& event, Nortavex::CommandNode& command)>& shape)
{
    using namespace Nortavex;
    auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
    file->setFileId(QUuid::createUuid().toString());
    file->setId(1);
    quint64 id = 2;
    for (int i = 0; i < count; ++i) {
        BaseNodePtr macro = BaseNode::create(BaseNode::MacroCommandNodeType);
        macro->setId(id++);
        BaseNode::addChild(file, macro);
        auto event = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
        event->setId(id++);
        auto command = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
        command->setId(id++);
        shape(i, *event, *command);
        BaseNode::addChild(macro, event);
        BaseNode::addChild(macro, command);
    }
    return file;
}

EngineSetup coreActionsSetup()
{
    EngineSetup setup;
    setup.pluginFiles = QStringList { QStringLiteral(ZANDOR_PLUGIN_DIR "/libzandoractions.so") };
    setup.enabledDevices = { CoreActionsId };
    setup.countErrors = true;
    return setup;
}

int benchMain(int argc, char** argv, bool debugOff)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    if (debugOff)
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

} // namespace ZandorBench
