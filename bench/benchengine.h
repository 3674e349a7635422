// The real engine in a temporary directory for the engine benchmarks: its own settings, only the
// plug-ins a case needs, and a count of the events it has finished so that a case can trigger a
// stream of events and wait for all of them.
#pragma once

#include "eventmacrofile.h"
#include "shared/commandnode.h"
#include "shared/engine.h"
#include "shared/engineservice.h"
#include "shared/filenode.h"
#include "shared/settings.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace ZandorBench
{

struct EngineSetup {
    // Plug-in libraries copied into a private plug-in folder (absolute paths) ...
    QStringList pluginFiles;
    // ... or a folder used as it is.
    QString pluginDirectory;
    QList<quint64> enabledDevices;
    // Count log lines at error level (a case whose action fails measures nothing).
    bool countErrors = false;
    // Runs before the engine starts, with the application folder (plug-in data files and the like).
    std::function<bool(const QString& appDir)> prepare;
};

class BenchEngine
{
public:
    explicit BenchEngine(const EngineSetup& setup);
    ~BenchEngine();

    // Empty when the engine runs; otherwise why not (for SkipWithError).
    const char* failure() const { return m_failure; }
    Nortavex::Engine& engine() { return *m_engine; }
    QString appDir() const;

    // Triggers `count` events and returns once the engine has handled every one of them.
    void run(const QString& eventString, int deviceId, int count);
    // Log lines at error level or above since the engine started.
    int errors() const { return m_errors; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Nortavex::Settings> m_settings;
    Nortavex::EngineHub m_hub;
    std::unique_ptr<Nortavex::Engine> m_engine;
    const char* m_failure = nullptr;
    int m_done = 0;
    int m_errors = 0;
};

// The core actions plug-in, alone (no other plug-in's start-up is measured), errors counted.
constexpr quint64 CoreActionsId = 4;
EngineSetup coreActionsSetup();

using ZandorTest::eventMacroFile;

// A file of `count` macros, each an event node and a command after it; `shape` sets up macro i's
// event node and command. Ids: the file 1, then from 2 in the file's order.
Nortavex::FileNodePtr eventMacros(int count,
    const std::function<void(int i, Nortavex::EventNode& event, Nortavex::CommandNode& command)>& shape);

// The engine benchmarks' main: debug output is dropped; with `debugOff` nothing asks for debug
// lines to be formatted either, as in a back end without a console.
int benchMain(int argc, char** argv, bool debugOff);

} // namespace ZandorBench
