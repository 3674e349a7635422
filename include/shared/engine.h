#pragma once

#include "script/luahost.h"
#include "shared/basenode.h"
#include "shared/event.h"
#include "shared/eventindex.h"
#include "shared/kvstore.h"
#include "shared/registeredevents.h"
#include "shared/zdltree.h"
#include "zandor/izandor6.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

class IZandorAction;
class IZandorDevice;
class PluginManager;

namespace Nortavex
{

class CoreService;
class DeviceManagerRuntime;
class EngineHub;
class EnginePrivate;
class EventIndex;
class EventNode;
class KVService;
class LuaService;
class PluginService;
class Settings;
class ZdlService;

// The back end's host and composition root. Lives on the engine thread and owns the node tree,
// the Lua state, the key-value store, the per-device settings blobs, the back end's plug-in
// manager, the node-file service, the device-manager runtime, the private host and the
// services of the "core.", "lua." and "kv." topics.
//
// Events are queued and handled one at a time: every enabled event node (under enabled
// ancestors) that matches runs its owning macro once per event, until a command answers stop.
// The queue is the engine's own: any thread appends under a lock, and the engine thread takes
// the events out in order, a bounded batch per turn of its event loop.
class Engine : public QObject, public IZandor6
{
    Q_OBJECT
    Q_INTERFACES(IZandor6)
public:
    // Nested node runs (goto chains) deeper than this are refused with an error log.
    static constexpr int MaxRunDepth = 64;
    // Events handled per turn of the event loop before other work gets its turn.
    static constexpr int EventBatch = 64;
    // Log source of the engine's own messages about nodes.
    static QString logSource() { return QStringLiteral("Zandor"); }

    Engine(Settings& settings, EngineHub& hub, const QString& appDir, QObject* parent = nullptr);
    ~Engine() override;

    // Loads the stores and the open node files, opens Lua, loads the plug-ins and starts the
    // devices enabled last time. False when an essential part (the Lua state) failed.
    bool start();
    // Stops and deinitialises the devices, closes Lua (binders are told first) and saves the
    // stores. Safe to call more than once; the destructor calls it.
    void shutdown();
    bool isStarted() const { return m_started; }

    Settings& engineSettings() { return m_settings; }
    EngineHub& hub() { return m_hub; }
    QString applicationDir() const { return m_appDir; }
    ZDLTree& tree() { return m_tree; }
    Script::LuaHost& lua() { return m_lua; }
    KVStore& kvStore() { return m_kvStore; }
    PluginManager* pluginManager() const { return m_plugins; }
    ZdlService* zdlService() const { return m_zdl; }
    DeviceManagerRuntime* deviceManager() const { return m_deviceManager; }
    CoreService* coreService() const { return m_coreService; }
    LuaService* luaService() const { return m_luaService; }
    KVService* kvService() const { return m_kvService; }
    PluginService* pluginService() const { return m_pluginService; }
    EnginePrivate* privateHost() const { return m_private; }

    // Kinds of event seen or registered lately, the least recently seen first; at most the
    // "engineMaxRegisteredEvents" setting of them.
    QList<Event> registeredEvents() const { return m_registered.events(); }
    bool registeredEventsFull() const { return m_registered.isFull(); }
    // Node-state counters: one node, one file ("" every file).
    bool resetNodeState(const QString& fileId, quint64 nodeId);
    void resetStates(const QString& fileId);
    bool enableNode(const QString& fileId, quint64 nodeId, bool enable);
    bool resumeNode(const QString& fileId, quint64 nodeId, EventPtr event);
    // A run result beside IZandorAction's: a command of the run waits for work elsewhere and
    // the rest of the run is kept for resumeRun. It ends the run in place like a return, but
    // never stops the other owners of an event. A command that starts a nested run
    // (triggerNode) hands it on as its own result.
    static constexpr int Suspended = 3;
    // Continuations kept at most by default; past that a command asking to wait is refused.
    static constexpr int MaxSuspendedRuns = 1024;
    void setMaxSuspendedRuns(int count) { m_maxSuspendedRuns = qMax(0, count); }
    int suspendedRuns() const { return m_continuations.size(); }
    // See IZandor6Private: from inside a command's triggerCommand on the engine thread, a token
    // for the rest of the run (0: not possible here; IZandor6Private::RunsFull: too many runs
    // wait already, the command fails).
    quint64 suspendRun();
    // Any thread: the kept rest of the run goes on, on the engine thread.
    void resumeRun(quint64 token);
    // Closes and reopens the Lua state; binders are told (false) then (true).
    bool resetLua();
    // Runs code typed on the console under the Lua lock; errors go to the console.
    void runConsoleCode(const QString& code);
    // Where a device's settings blob lives.
    QString deviceSettingsPath(quint64 deviceId) const;

    // IZandor6
    void* queryInterface(const QString& iid, QObject* parent) override;
    QSharedPointer<Script::ILua> getLua(const QString& owner) override;
    void triggerEvent(const QString& eventString, int deviceId, QStringList payloads, int modifier) override;
    void log(IZandor6::LogLevel level, const QString& source, const QString& message, const QString& fileId,
        quint64 nodeId) override;
    void log(
        IZandor6::LogLevel level, const QString& source, const QString& message, BaseNodePtr node) override;
    void console(const QString& text) override;
    QString parseString(const QString& text) override;
    QByteArray loadSettings(quint64 deviceId) override;
    void saveSettings(quint64 deviceId, const QByteArray& data) override;
    int triggerNode(const QString& fileId, quint64 nodeId, bool* found) override;
    int triggerNode(const QString& fileId, quint64 nodeId, EventPtr event, bool* found) override;
    QString nodePath(const QString& fileId, quint64 nodeId) override;
    ISettings* settings() override;
    bool isBackEnd() override { return true; }
    int registerForLuaEvents(std::function<void(lua_State*, bool)> binder, int priority) override;
    void unregisterForLuaEvents(int handle) override;
    int frontEndTrigger(const QString& fileId, quint64 nodeId, EventPtr event, const QString& session,
        const QByteArray& payload) override;
    QStringList stringList() override;
    IKVCommands* kvCommands() override;
    void registerEvents(const QList<Event>& events) override;
    void unregisterEvents(const QList<Event>& events) override;

signals:
    // Every event, before it is matched.
    void eventSent(int device, QString eventString, int modifier, QStringList payloads);
    void logSent(int level, QString source, QString message, QString fileId, quint64 nodeId);
    // A command or macro ran (found true), or a node asked for by triggerNode was missing.
    void nodeExecuted(QString fileId, quint64 nodeId, bool found);
    void consoleOutput(QString text);
    void registeredEventsAdded(QList<Nortavex::EventPtr> events);
    void registeredEventsRemoved(QList<Nortavex::EventPtr> events);
    // The handling of one event is over (for tests and measurements).
    void eventProcessed(const Nortavex::Event& event);

protected:
    // Which of the reports above anyone listens to, so that the rest is never prepared.
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    void applyLuaLimits();
    enum Report : unsigned { EventReport = 1, LogReport = 2, RunReport = 4, DoneReport = 8 };
    static unsigned reportOf(const QMetaMethod& signal);
    bool listened(Report report) const
    {
        if (m_recheckListened.load(std::memory_order_relaxed))
            recheckListened();
        return m_listened.load(std::memory_order_relaxed) & report;
    }
    void recheckListened() const;

    // One kind of event in the registered list.
    struct RegisteredKey {
        qint64 device;
        int modifier;
        QString eventString;
        bool operator==(const RegisteredKey& o) const
        {
            return device == o.device && modifier == o.modifier && eventString == o.eventString;
        }
    };
    friend uint qHash(const RegisteredKey& key, uint seed)
    {
        return qHash(key.eventString, seed) ^ qHash(key.device, seed) ^ uint(key.modifier);
    }

    void drainEvents();
    void processEvent(Event& queued);
    EventIndex::Matching matchingOf(IZandorDevice* device);
    inline bool reachable(const EventNode* node, const BaseNode* root) const;
    // `now`: the engine clock for this event, read into it when first needed (-1 until then).
    inline bool matches(EventNode& node, const Event& event, qint64& now);
    bool stringMatches(const class EventNode& node, const Event& event);
    // A user's event pattern, anchored, with a match limit.
    static QRegularExpression eventPattern(const QString& pattern);
    void costlyPattern(const class EventNode& node);
    // Whether the current event's pattern budget has room for one more pattern node.
    bool patternBudgetLeft();
    void reportPatternBudget(const Event& event, qint64 now);
    void applyEventLimits();
    // At start: what saves cut short left beside the data files.
    void removeStaleTemporaries();
    // PCRE2 match steps one event match may take.
    static constexpr int EventMatchLimit = 100000;
    // One list being run, kept on the C++ stack by runList and read only when a command asks to
    // suspend: the node whose children run, the children as they were when the list began, the
    // next child, the event; or, without a node, the call of a nested run by a command.
    struct ListFrame {
        const BaseNode* node = nullptr;
        const QList<BaseNodePtr>* children = nullptr;
        int next = 0;
        const EventPtr* event = nullptr;
        // A macro's own list: the macro is reported as run when the list ends.
        bool report = false;
        // Taken from a continuation: children taken out of the node meanwhile are left out.
        bool resumed = false;
        // A call: the calling command, reported as run when the call ends.
        const BaseNode* caller = nullptr;
        ListFrame* outer = nullptr;
    };
    // A list of a suspended run, holding what its frame on the stack only pointed to. A
    // suspended command keeps a frame of its own (itself, no children) at the innermost end.
    struct KeptFrame {
        BaseNodePtr node;
        QList<BaseNodePtr> children;
        int next = 0;
        EventPtr event;
        // Reported as run when the frame ends: the macro whose list it is, the calling command,
        // the suspended command.
        BaseNodePtr reported;
        // A call: what the calling command made of the nested run's result.
        int callResult = PassOn;
    };
    static constexpr int PassOn = -1;
    // The run being executed: its innermost list; the command inside triggerCommand; the
    // continuation made by a suspension being handed up the stack.
    struct RunState {
        ListFrame* innermost = nullptr;
        const BaseNode* command = nullptr;
        quint64 suspending = 0;
    };
    // While an event is matched or a run goes on, plug-in objects the lookups gave out stay.
    class Busy
    {
    public:
        explicit Busy(Engine& engine)
            : m_engine(engine)
        {
            ++engine.m_runsActive;
        }
        ~Busy()
        {
            if (--m_engine.m_runsActive == 0 && m_engine.m_retired)
                m_engine.dropRetired();
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        Engine& m_engine;
    };
    // A run started from outside any command (event, timer, resume) gets its own state; the
    // one of a run that spun the event loop underneath comes back afterwards.
    class TopRun
    {
    public:
        explicit TopRun(Engine& engine)
            : m_engine(engine)
            , m_saved(engine.m_run)
            , m_busy(engine)
        {
            engine.m_run = RunState();
        }
        ~TopRun() { m_engine.m_run = m_saved; }
        TopRun(const TopRun&) = delete;
        TopRun& operator=(const TopRun&) = delete;

    private:
        Engine& m_engine;
        RunState m_saved;
        Busy m_busy;
    };
    inline int runNode(const BaseNodePtr& node, const EventPtr& event);
    // An enabled macro's run: gate, list, report.
    inline int runMacro(const class MacroCommandNode* macro, const EventPtr& event);
    inline int runList(const BaseNode* parent, int from, const EventPtr& event, bool report);
    // Runs the rest of the list of `frame`, the innermost one.
    inline int runRemainder(ListFrame& frame);
    void continueRun(quint64 token);
    BaseNodePtr findNode(const QString& fileId, quint64 nodeId);
    // The last node findNode gave, with the file it was found in and that file's revision then.
    struct NodeLookup {
        QString fileId;
        quint64 nodeId = 0;
        QWeakPointer<BaseNode> file;
        const class FileNode* fileNode = nullptr;
        quint64 revision = 0;
        BaseNode* node = nullptr;
    };
    bool inTree(const BaseNode* node) const;
    // The plug-in objects of the last lookups, kept until the plug-ins' actions change. The
    // steps marked inline run for every event or node and are used by the engine's own source
    // only: a library's exported function is never inlined into its callers otherwise.
    inline IZandorDevice* eventDevice(qint64 id, EventIndex::Matching* matching);
    inline IZandorAction* actionOf(qint64 type, qint64 subType);
    void pluginsChanged();
    // Objects the lookups no longer hand out, kept while a run may still be inside them.
    void retire(QSharedPointer<IZandorAction> action);
    void retire(QSharedPointer<IZandorDevice> device);
    void dropRetired();
    inline int runCommand(const BaseNodePtr& node, const EventPtr& event);
    bool testConditional(const BaseNodePtr& node, const EventPtr& event);
    inline bool passGate(class NodeState* state);
    // The same for the state of a command or macro node, remembered in the node while it passes
    // every run; the node's state is not even looked up then.
    template <typename Node> inline bool passGate(const Node* node);
    // nodeExecuted for a command or macro that ran, to whoever listens.
    inline void reportRun(const BaseNode* node);
    void deliverRun(const BaseNode* node, bool core, bool connected);
    // Whether a log line is shown or sent anywhere.
    inline bool logWanted() const;
    // `hash`: textHash() of the event's text.
    void addRegistered(const Event& event, uint hash);
    void addRegistered(const QList<Event>& events);
    void applyRegisteredLimit();
    void deliverLog(
        int level, const QString& source, const QString& message, const QString& fileId, quint64 nodeId);
    inline bool onEngineThread() const;

    Settings& m_settings;
    EngineHub& m_hub;
    QString m_appDir;
    ZDLTree m_tree;
    Script::LuaHost m_lua;
    KVStore m_kvStore;
    PluginManager* m_plugins = nullptr;
    ZdlService* m_zdl = nullptr;
    DeviceManagerRuntime* m_deviceManager = nullptr;
    EnginePrivate* m_private = nullptr;
    CoreService* m_coreService = nullptr;
    LuaService* m_luaService = nullptr;
    KVService* m_kvService = nullptr;
    PluginService* m_pluginService = nullptr;

    bool m_started = false;
    bool m_shutDown = false;
    int m_depth = 0;
    RegisteredEvents m_registered;
    mutable std::atomic<unsigned> m_listened { 0 };
    // Set by a disconnection; the flags are looked at again at the next report, outside Qt's
    // connection lock (asking for connections inside disconnectNotify can deadlock on it).
    mutable std::atomic<bool> m_recheckListened { false };
    QHash<QString, QRegularExpression> m_regexCache;
    // Nodes already logged for a pattern that hit the limit; only compared, never followed.
    QHash<const class EventNode*, QString> m_costlyPatterns;
    QElapsedTimer m_clock;
    // Time the event being matched has spent in pattern nodes, and what it may spend (0: no
    // limit), in nanoseconds; the pattern nodes it found no room for.
    qint64 m_patternSpentNs = 0;
    qint64 m_patternBudgetNs = 0;
    int m_patternsSkipped = 0;
    // When each event source was last told that its events ran out of pattern time (engine clock).
    QHash<qint64, qint64> m_patternBudgetLogged;
    // The device that raised the event being matched (null when not loaded).
    IZandorDevice* m_eventDevice = nullptr;
    // The event being matched is of a plain device: its candidates' texts equal the event's.
    bool m_textsEqual = false;
    // textHash() of the text of the event being matched.
    uint m_eventHash = 0;
    std::unique_ptr<EventIndex> m_index;
    QVector<EventNode*> m_candidates;
    // How a device compares event texts; asked once per device object, each numbered.
    QHash<const IZandorDevice*, EventIndex::Matching> m_deviceMatching;
    quint64 m_lastMatchingSerial = 0;
    // Events from triggerEvent, any thread; a wake-up is posted when none is pending.
    QMutex m_queueMutex;
    std::deque<Event> m_queue;
    bool m_wakePosted = false;
    RunState m_run;
    int m_runsActive = 0;
    // Kept rests of suspended runs by token.
    QHash<quint64, std::vector<KeptFrame>> m_continuations;
    quint64 m_lastToken = 0;
    int m_maxSuspendedRuns = MaxSuspendedRuns;
    // Commands refused since the last Log row about it, and when that row was given.
    int m_refusedWaits = 0;
    qint64 m_refusedLogged = 0;
    bool m_refusedLoggedOnce = false;
    // The loaded devices looked up lately, each in the slot of its id, with how it compares
    // texts; and the last action looked up. An id without a loaded device keeps no slot: the
    // plug-ins answer that from their own small set of loaded devices, whatever the number of
    // such ids, and events from them never push a loaded device out. The ids sit apart from the
    // rest, so that a look-up that finds none reads one small array.
    struct DeviceSlot {
        QSharedPointer<IZandorDevice> device;
        EventIndex::Matching matching;
    };
    static constexpr int DeviceSlotBits = 10;
    static constexpr int DeviceSlots = 1 << DeviceSlotBits;
    std::vector<qint64> m_deviceSlotIds;
    std::vector<DeviceSlot> m_deviceSlots;
    qint64 m_cachedType = 0;
    qint64 m_cachedSubType = 0;
    QSharedPointer<IZandorAction> m_cachedAction;
    bool m_actionCached = false;
    QList<QSharedPointer<IZandorDevice>> m_retiredDevices;
    QList<QSharedPointer<IZandorAction>> m_retiredActions;
    bool m_retired = false;
    NodeLookup m_lastLookup;
};

} // namespace Nortavex
