#include "shared/engine.h"
#include "shared/texthash.h"

#include "script/luafunctions.h"
#include "script/luaparsestring.h"
#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/coreservice.h"
#include "shared/devicemanagerruntime.h"
#include "shared/engineprivate.h"
#include "shared/eventindex.h"
#include "shared/eventnode.h"
#include "shared/filenode.h"
#include "shared/kvservice.h"
#include "shared/luaservice.h"
#include "shared/macrocommandnode.h"
#include "shared/metatypes.h"
#include "shared/nodestate.h"
#include "shared/ownerfile.h"
#include "shared/proxyhandler.h"
#include "shared/settings.h"
#include "zandor/iplaineventmatch.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

#include "shared/pluginmanager.h"
#include "shared/pluginservice.h"
#include "shared/zdlservice.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QVarLengthArray>

#include "enginelogging.h"
#include <algorithm>
#include <functional>

namespace Nortavex
{

namespace
{

    NodeState* stateOf(const BaseNode* node)
    {
        if (node->nodeType() == BaseNode::CommandNodeType)
            return static_cast<const CommandNode*>(node)->state();
        if (node->nodeType() == BaseNode::MacroCommandNodeType)
            return static_cast<const MacroCommandNode*>(node)->state();
        return nullptr;
    }

    // Calls `reset` on the state of every command and macro below `node`.
    void forEachState(const BaseNode* node, const std::function<void(NodeState*)>& reset)
    {
        QVector<const BaseNode*> pending { node };
        while (!pending.isEmpty()) {
            const BaseNode* n = pending.takeLast();
            if (NodeState* state = stateOf(n))
                reset(state);
            for (const BaseNodePtr& child : n->childList())
                pending.append(child.data());
        }
    }

    const QMetaMethod& eventSentSignal()
    {
        static const QMetaMethod m = QMetaMethod::fromSignal(&Engine::eventSent);
        return m;
    }

    const QMetaMethod& logSentSignal()
    {
        static const QMetaMethod m = QMetaMethod::fromSignal(&Engine::logSent);
        return m;
    }

    const QMetaMethod& nodeExecutedSignal()
    {
        static const QMetaMethod m = QMetaMethod::fromSignal(&Engine::nodeExecuted);
        return m;
    }

    const QMetaMethod& eventProcessedSignal()
    {
        static const QMetaMethod m = QMetaMethod::fromSignal(&Engine::eventProcessed);
        return m;
    }

    // Links a frame on the C++ stack in as the run's innermost list, and out again however the
    // list ends.
    template <typename Frame> class Innermost
    {
    public:
        Innermost(Frame*& innermost, Frame& frame)
            : m_innermost(innermost)
            , m_outer(innermost)
        {
            frame.outer = innermost;
            innermost = &frame;
        }
        ~Innermost() { m_innermost = m_outer; }
        Innermost(const Innermost&) = delete;
        Innermost& operator=(const Innermost&) = delete;

    private:
        Frame*& m_innermost;
        Frame* m_outer;
    };

    const char* levelName(int level)
    {
        switch (level) {
        case IZandor6::Message:
            return "message";
        case IZandor6::Warning:
            return "warning";
        case IZandor6::Error:
            return "error";
        default:
            return "critical";
        }
    }

} // namespace

Engine::Engine(Settings& settings, EngineHub& hub, const QString& appDir, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_hub(hub)
    , m_appDir(appDir)
    , m_lua(this)
    , m_kvStore(settings.dataPath())
    , m_index(new EventIndex)
{
    registerMetaTypes();
    m_clock.start();
    m_plugins = new PluginManager(this, this, QDir(appDir), settings.hostName(), settings.userName(), true);
    m_zdl = new ZdlService(hub, m_tree, settings, this, this);
    connect(m_zdl, &ZdlService::resetStatesRequested, this, &Engine::resetStates);
    m_deviceManager = new DeviceManagerRuntime(hub, settings.dataPath(), this, this);
    // The device manager fills a device's collection between its init() and start(), and
    // empties it before stop().
    DeviceManagerRuntime* dm = m_deviceManager;
    m_plugins->setDeviceHooks([dm](IZandorDevice* device) { dm->attachDevice(device); },
        [dm](quint64 id) { dm->detachDevice(id); });
    m_pluginService = new PluginService(hub, *m_plugins, this);
    // Plug-ins of the back end reach the network through the configured proxy as well.
    new ProxyHandler(settings, this);
    m_private = new EnginePrivate(this);
    m_coreService = new CoreService(*this, hub, this);
    m_luaService = new LuaService(*this, hub, this);
    m_kvService = new KVService(m_kvStore, hub, this, this);
    m_kvStore.setMaxValueLength(settings.kvMaxValueLength());
    m_kvStore.setMaxTotalLength(settings.kvMaxTotalLength());
    connect(&settings, &ISettings::changed, this, [this] {
        m_kvStore.setMaxValueLength(m_settings.kvMaxValueLength());
        m_kvStore.setMaxTotalLength(m_settings.kvMaxTotalLength());
    });

    QStringList moduleDirs;
    moduleDirs << QDir(appDir).filePath(QStringLiteral("plugins"));
    if (!settings.scriptPluginPath().isEmpty())
        moduleDirs << settings.scriptPluginPath();
    moduleDirs << settings.dataPath();
    m_lua.setModuleDirectories(moduleDirs);
    m_lua.setConsoleHandler([this](const QString& text) { console(text); });
    applyLuaLimits();
    connect(&settings, &ISettings::changed, this, &Engine::applyLuaLimits);
    applyEventLimits();
    connect(&settings, &ISettings::changed, this, &Engine::applyEventLimits);
    // Every change of the devices or actions goes with this signal.
    connect(m_plugins, &PluginManager::actionsChanged, this, &Engine::pluginsChanged);
}

void Engine::applyEventLimits()
{
    m_patternBudgetNs = qint64(m_settings.eventPatternBudgetMs()) * 1000000;
    applyRegisteredLimit();
}

void Engine::applyLuaLimits()
{
    m_lua.setRunLimit(m_settings.luaRunLimitMs());
    m_lua.setMemoryLimit(qint64(m_settings.luaMemoryLimitMiB()) * 1024 * 1024);
}

Engine::~Engine()
{
    shutdown();
    // Plug-ins may still hold the private host; it outlives us, answering "not available".
    if (m_private) {
        m_private->deref();
        m_private = nullptr;
    }
    // The services go before the runtime they use; the plug-in manager before the Lua host.
    delete m_kvService;
    delete m_luaService;
    delete m_coreService;
    delete m_pluginService;
    // Its hooks point at the runtime; no device is initialised any more after shutdown().
    m_plugins->setDeviceHooks(nullptr, nullptr);
    delete m_deviceManager;
    delete m_zdl;
    delete m_plugins;
}

bool Engine::start()
{
    if (m_started)
        return true;
    m_shutDown = false;
    removeStaleTemporaries();
    if (!m_kvStore.load())
        log(Warning, QStringLiteral("Engine::start"),
            tr("The key-value store could not be read; it starts empty."), QString(), 0);
    if (!m_deviceManager->load())
        log(Warning, QStringLiteral("Engine::start"),
            tr("The device-manager store could not be read; it starts empty."), QString(), 0);
    m_zdl->loadOpenFiles();
    const bool luaOpen = m_lua.open();
    if (!luaOpen)
        qCDebug(lcEngine, "Engine::start / could not open the Lua state");
    m_plugins->loadPlugins(false);
    m_plugins->loadLastDevices();
    m_started = true;
    return luaOpen;
}

void Engine::removeStaleTemporaries()
{
    // Saves that a crash or a kill cut short leave their whole copy of a store behind, secrets
    // included. This back end holds the user session (its lock) and is the only writer of these
    // files, so no save of another is in progress.
    static const QRegularExpression deviceSettings(QStringLiteral("^plugin_[0-9]+\\.cfg$"));
    const QStringList removed
        = OwnerFile::removeStaleTemporaries(m_settings.dataPath(), [](const QString& name) {
              return name == Settings::storeFileName() || name == KVStore::fileName()
                  || name == DeviceManagerRuntime::StoreFileName || deviceSettings.match(name).hasMatch();
          });
    for (const QString& name : removed)
        qCDebug(lcEngine) << "Engine::start / removed the unfinished save" << name;
}

void Engine::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (!m_started)
        return;
    // Rests of runs still waiting never go on; their commands may still answer, unheard.
    if (!m_continuations.isEmpty())
        qCDebug(lcEngine) << "Engine::shutdown / dropping" << m_continuations.size() << "waiting runs";
    m_continuations.clear();
    m_plugins->unloadPlugins();
    pluginsChanged();
    m_deviceManager->shutdown();
    m_lua.close();
    m_kvStore.save();
    m_started = false;
}

inline bool Engine::onEngineThread() const
{
    // Asked for every log line: the calling thread's object is looked up once per thread (and
    // read without the guard a dynamically initialised thread-local would check each time).
    static thread_local QThread* current = nullptr;
    // One look-up of the thread-local's address, not one per use.
    QThread*& mine = current;
    if (!mine)
        mine = QThread::currentThread();
    return mine == thread();
}

unsigned Engine::reportOf(const QMetaMethod& signal)
{
    if (signal == eventSentSignal())
        return EventReport;
    if (signal == logSentSignal())
        return LogReport;
    if (signal == nodeExecutedSignal())
        return RunReport;
    if (signal == eventProcessedSignal())
        return DoneReport;
    return 0;
}

void Engine::connectNotify(const QMetaMethod& signal)
{
    m_listened.fetch_or(reportOf(signal));
}

void Engine::disconnectNotify(const QMetaMethod& signal)
{
    if (reportOf(signal) != 0 || !signal.isValid())
        m_recheckListened.store(true, std::memory_order_relaxed);
}

void Engine::recheckListened() const
{
    // Only the engine thread clears; elsewhere a flag left on costs a report nobody reads.
    if (!onEngineThread())
        return;
    m_recheckListened.store(false, std::memory_order_relaxed);
    const QMetaMethod reports[]
        = { eventSentSignal(), logSentSignal(), nodeExecutedSignal(), eventProcessedSignal() };
    for (const QMetaMethod& s : reports) {
        if (isSignalConnected(s))
            continue;
        m_listened.fetch_and(~reportOf(s));
        // A connection made by another thread meanwhile has called connectNotify already, or is
        // seen here.
        if (isSignalConnected(s))
            m_listened.fetch_or(reportOf(s));
    }
}

// ---- IZandor6 ---------------------------------------------------------------------------

void* Engine::queryInterface(const QString& iid, QObject* parent)
{
    Q_UNUSED(parent)
    if (iid == IZandor6Private::interfaceId && m_private) {
        m_private->ref();
        return static_cast<IZandor6Private*>(m_private);
    }
    return nullptr;
}

QSharedPointer<Script::ILua> Engine::getLua(const QString& owner)
{
    return m_lua.holder(owner);
}

void Engine::triggerEvent(const QString& eventString, int deviceId, QStringList payloads, int modifier)
{
    // Always through the queue: one event at a time, in arrival order, never inside the caller.
    bool wake = false;
    {
        QMutexLocker lock(&m_queueMutex);
        m_queue.emplace_back(eventString, deviceId, modifier, payloads);
        wake = !m_wakePosted;
        m_wakePosted = true;
    }
    if (wake)
        QMetaObject::invokeMethod(this, &Engine::drainEvents, Qt::QueuedConnection);
}

void Engine::drainEvents()
{
    // On the stack: a run may spin the event loop and drain again inside this one.
    QVarLengthArray<Event, EventBatch> batch;
    bool more = false;
    {
        QMutexLocker lock(&m_queueMutex);
        const int n = qMin(int(m_queue.size()), int(EventBatch));
        for (int i = 0; i < n; ++i) {
            batch.append(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        more = !m_queue.empty();
        m_wakePosted = more;
    }
    // The rest waits behind whatever else the event loop has queued meanwhile.
    if (more)
        QMetaObject::invokeMethod(this, &Engine::drainEvents, Qt::QueuedConnection);
    for (Event& event : batch)
        processEvent(event);
}

namespace
{
    // A log text is shown, printed and sent to every front end: one longer than this is cut
    // (with a marker saying how much went) before it is kept anywhere.
    constexpr int MaxLogTextLength = 64 * 1024;

    QString cutLogText(const QString& text)
    {
        if (text.size() <= MaxLogTextLength)
            return text;
        return text.left(MaxLogTextLength)
            + QStringLiteral(" [... %1 more characters cut]").arg(text.size() - MaxLogTextLength);
    }
} // namespace

inline bool Engine::logWanted() const
{
    return lcEngine().isDebugEnabled() || listened(LogReport) || m_hub.hasClients();
}

void Engine::log(IZandor6::LogLevel level, const QString& source, const QString& originalMessage,
    const QString& fileId, quint64 nodeId)
{
    // Nobody to show it to: nothing to cut, copy or send.
    if (onEngineThread() && !logWanted())
        return;
    const QString message = cutLogText(originalMessage);
    const QString from = cutLogText(source);
    const QString file = cutLogText(fileId);
    if (onEngineThread()) {
        deliverLog(level, from, message, file, nodeId);
        return;
    }
    QMetaObject::invokeMethod(
        this, [=]() { deliverLog(level, from, message, file, nodeId); }, Qt::QueuedConnection);
}

void Engine::log(IZandor6::LogLevel level, const QString& source, const QString& message, BaseNodePtr node)
{
    if (!node) {
        log(level, source, message, QString(), 0);
        return;
    }
    if (onEngineThread() && !logWanted())
        return;
    log(level, source, message, node->fileId(), node->id());
}

void Engine::deliverLog(
    int level, const QString& source, const QString& message, const QString& fileId, quint64 nodeId)
{
    // Formatted only for a debug output that is switched on.
    if (lcEngine().isDebugEnabled())
        qCDebug(lcEngine).noquote()
            << QStringLiteral("%1 / %2 [%3]").arg(source, message, QLatin1String(levelName(level)));
    if (m_coreService)
        m_coreService->reportLog(level, source, message, fileId, nodeId);
    if (listened(LogReport))
        emit logSent(level, source, message, fileId, nodeId);
}

void Engine::console(const QString& text)
{
    if (onEngineThread()) {
        emit consoleOutput(text);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, text]() { emit consoleOutput(text); }, Qt::QueuedConnection);
}

QString Engine::parseString(const QString& text)
{
    if (!text.contains(QLatin1String("{{")))
        return text;
    auto lua = m_lua.holder(QStringLiteral("Engine::parseString"));
    if (!lua)
        return text;
    return Script::LuaParseString::parse(lua, text);
}

QString Engine::deviceSettingsPath(quint64 deviceId) const
{
    return QDir(m_settings.dataPath()).filePath(QStringLiteral("plugin_%1.cfg").arg(deviceId));
}

QByteArray Engine::loadSettings(quint64 deviceId)
{
    const QString path = deviceSettingsPath(deviceId);
    QByteArray data;
    const OwnerFile::ReadStatus read = OwnerFile::readDataFile(path, 0x7fffffff - 4096, &data);
    if (read == OwnerFile::ReadStatus::NotRegular) {
        // A link or FIFO in the file's place is neither followed nor waited on: kept aside.
        qCDebug(lcEngine) << "Engine::loadSettings / not a regular file, moved to"
                          << OwnerFile::keepAside(path, QStringLiteral(".damaged"));
    }
    return data;
}

void Engine::saveSettings(quint64 deviceId, const QByteArray& data)
{
    if (!OwnerFile::writeDataFile(deviceSettingsPath(deviceId), data))
        qCDebug(lcEngine) << "Engine::saveSettings / could not save settings for device" << deviceId
                          << deviceSettingsPath(deviceId);
}

int Engine::triggerNode(const QString& fileId, quint64 nodeId, bool* found)
{
    return triggerNode(fileId, nodeId, EventPtr(), found);
}

BaseNodePtr Engine::findNode(const QString& fileId, quint64 nodeId)
{
    // A script or goto asks for the same node run after run: the last answer holds while its
    // file is open under that id and unchanged (a file's revision changes with every node added,
    // moved or taken out and every id changed).
    NodeLookup& last = m_lastLookup;
    if (last.node && last.nodeId == nodeId && !last.file.isNull()
        && last.fileNode->revision() == last.revision && last.fileNode->parentNode() == m_tree.root().data()
        && sameText(last.fileId, fileId) && sameText(last.fileNode->FileNode::fileId(), fileId))
        return last.node->sharedFromThis();
    BaseNodePtr node = m_tree.find(fileId, nodeId);
    last = NodeLookup();
    const BaseNode* file = node.data();
    while (file && file->nodeType() != BaseNode::FileNodeType)
        file = file->parentNode();
    if (file) {
        last.fileNode = static_cast<const FileNode*>(file);
        last.file = const_cast<BaseNode*>(file)->sharedFromThis();
        last.revision = last.fileNode->revision();
        last.fileId = fileId;
        last.nodeId = nodeId;
        last.node = node.data();
    }
    return node;
}

int Engine::triggerNode(const QString& fileId, quint64 nodeId, EventPtr event, bool* found)
{
    const BaseNodePtr node = findNode(fileId, nodeId);
    if (found)
        *found = bool(node);
    if (!node) {
        qCDebug(lcEngine) << "Engine::triggerNode / no node" << peerText(fileId) << nodeId;
        return IZandorAction::Continue;
    }
    if (m_depth >= MaxRunDepth) {
        // A goto chain this deep is a loop: stop it as a whole.
        log(Error, logSource(), tr("Node runs nested deeper than %1; stopped.").arg(MaxRunDepth), node);
        return IZandorAction::Stop;
    }
    // Called by a command, the nested run is part of that command's run; called from anywhere
    // else (a timer, a reply, a front end) it is a run of its own.
    if (m_run.command) {
        ListFrame call;
        call.caller = m_run.command;
        Innermost<ListFrame> linked(m_run.innermost, call);
        ++m_depth;
        const int result = runNode(node, event);
        --m_depth;
        return result;
    }
    TopRun top(*this);
    ++m_depth;
    const int result = runNode(node, event);
    --m_depth;
    return result;
}

QString Engine::nodePath(const QString& fileId, quint64 nodeId)
{
    BaseNodePtr node = m_tree.find(fileId, nodeId);
    if (!node)
        return QStringLiteral("not found");
    QString path;
    for (; node && node->nodeType() != BaseNode::RootNodeType; node = node->parent())
        path = path.isEmpty() ? node->name() : node->name() + QLatin1Char('/') + path;
    return path;
}

ISettings* Engine::settings()
{
    return &m_settings;
}

int Engine::registerForLuaEvents(std::function<void(lua_State*, bool)> binder, int priority)
{
    return m_lua.registerBinder(std::move(binder), priority);
}

void Engine::unregisterForLuaEvents(int handle)
{
    m_lua.unregisterBinder(handle);
}

int Engine::frontEndTrigger(
    const QString& fileId, quint64 nodeId, EventPtr event, const QString& session, const QByteArray& payload)
{
    if (m_coreService->sendFrontEndTrigger(fileId, nodeId, event, session, payload) == 0)
        log(Warning, logSource(), tr("No front end of session \"%1\" is connected.").arg(session), fileId,
            nodeId);
    return IZandorAction::Continue;
}

QStringList Engine::stringList()
{
    return QStringList { QString(), QStringLiteral("*") } + m_coreService->sessions();
}

IKVCommands* Engine::kvCommands()
{
    return &m_kvStore;
}

namespace
{
    QList<EventPtr> toPointers(const QList<Event>& events)
    {
        QList<EventPtr> result;
        result.reserve(events.size());
        for (const Event& e : events)
            result.append(EventPtr::create(e));
        return result;
    }
} // namespace

void Engine::registerEvents(const QList<Event>& events)
{
    addRegistered(events);
}

void Engine::unregisterEvents(const QList<Event>& events)
{
    QList<EventPtr> removed;
    for (const Event& e : events) {
        if (m_registered.remove(e))
            removed.append(EventPtr::create(e.eventString(), e.device(), e.modifier()));
    }
    if (!removed.isEmpty())
        emit registeredEventsRemoved(removed);
}

void Engine::addRegistered(const Event& event, uint hash)
{
    // A kind listed is found in one probe of the list's own table.
    if (m_registered.seenAgain(event, hash))
        return;
    QList<Event> added;
    QList<Event> dropped;
    if (m_registered.touch(event, &added, &dropped)) {
        // Room is made before the new kind goes in: it is never among those dropped.
        if (!dropped.isEmpty())
            emit registeredEventsRemoved(toPointers(dropped));
        emit registeredEventsAdded(toPointers(added));
    }
}

void Engine::addRegistered(const QList<Event>& events)
{
    QList<Event> added;
    QList<Event> dropped;
    for (const Event& e : events)
        m_registered.touch(e, &added, &dropped);
    if (!dropped.isEmpty()) {
        // A list longer than the room may drop kinds it added itself, or add again kinds it
        // dropped: what is told is the difference between before and after.
        QSet<RegisteredKey> told;
        QList<Event> gone;
        for (const Event& e : qAsConst(dropped)) {
            RegisteredKey key { e.device(), e.modifier(), e.eventString() };
            if (!m_registered.contains(e) && !told.contains(key)) {
                told.insert(std::move(key));
                gone.append(e);
            }
        }
        QList<Event> kept;
        for (const Event& e : qAsConst(added)) {
            RegisteredKey key { e.device(), e.modifier(), e.eventString() };
            if (m_registered.contains(e) && !told.contains(key)) {
                told.insert(std::move(key));
                kept.append(e);
            }
        }
        added = kept;
        if (!gone.isEmpty())
            emit registeredEventsRemoved(toPointers(gone));
    }
    if (!added.isEmpty())
        emit registeredEventsAdded(toPointers(added));
}

void Engine::applyRegisteredLimit()
{
    QList<Event> dropped;
    m_registered.setLimit(m_settings.engineMaxRegisteredEvents(), &dropped);
    if (!dropped.isEmpty()) {
        emit registeredEventsRemoved(toPointers(dropped));
    }
}

// ---- event matching -----------------------------------------------------------------------

void Engine::processEvent(Event& queued)
{
    // Moved into its shared form, the one commands get, once a run needs it: never copied.
    EventPtr shared;
    const Event* current = &queued;
    // Until then.
    const Event& event = queued;
    if (m_shutDown) {
        qCDebug(lcEngine) << "Engine::processEvent / engine shut down, event dropped"
                          << peerText(event.eventString());
        return;
    }
    if (m_coreService)
        m_coreService->reportEvent(event);
    if (listened(EventReport))
        emit eventSent(int(event.device()), event.eventString(), event.modifier(), event.payloads());
    // One hash of the text serves the registered kinds and the index.
    m_eventHash = textHash(event.eventString());
    addRegistered(event, m_eventHash);

    // Read once, when a node first needs it: most events need no clock at all.
    qint64 now = -1;
    // The raising device compares its own event texts.
    Busy busy(*this);
    EventIndex::Matching matching;
    m_eventDevice = eventDevice(event.device(), &matching);
    m_textsEqual = matching.kind == EventIndex::Matching::Plain;
    // Owners in tree order; each runs once per event. The index offers the event nodes that can
    // match, in the order the tree walk would meet them; the checks are the walk's own. Until
    // the first run nothing changes the tree, so its own pointers are used as they are.
    const BaseNodePtr& root = m_tree.root();
    QVarLengthArray<MacroCommandNode*, 8> owners;
    // Held from here on: a run may take an owner out of the tree. A copy of the list an owner is
    // in keeps it (and its siblings) alive as a reference to the owner would, for one count
    // on a list all of them share instead of one on each owner's own.
    QVarLengthArray<QList<BaseNodePtr>, 2> held;
    const BaseNode* heldParent = nullptr;
    QVarLengthArray<const BaseNode*, 16> seen;
    QSet<const BaseNode*> seenMany;
    m_patternSpentNs = 0;
    m_patternsSkipped = 0;
    m_index->candidates(root, event.device(), event.eventString(), m_eventHash, matching, m_candidates);
    for (EventNode* candidate : qAsConst(m_candidates)) {
        if (!reachable(candidate, root.data()) || !matches(*candidate, event, now))
            continue;
        BaseNode* owner = candidate->parentNode();
        if (owner && owner->storedNodeType() == BaseNode::MacroEventNodeType)
            owner = owner->parentNode();
        if (!owner || owner->storedNodeType() != BaseNode::MacroCommandNodeType)
            continue;
        // A short list is searched; a long one gets a set.
        bool known = false;
        if (seenMany.isEmpty() && seen.size() < 16) {
            known = std::find(seen.begin(), seen.end(), owner) != seen.end();
            if (!known)
                seen.append(owner);
        } else {
            if (seenMany.isEmpty())
                seenMany = QSet<const BaseNode*>(seen.begin(), seen.end());
            known = seenMany.contains(owner);
            if (!known)
                seenMany.insert(owner);
        }
        if (known)
            continue;
        BaseNode* parent = owner->parentNode();
        if (parent != heldParent) {
            held.append(parent->childList());
            heldParent = parent;
        }
        owners.append(static_cast<MacroCommandNode*>(owner));
    }
    m_candidates.clear();
    m_eventDevice = nullptr;
    m_textsEqual = false;
    if (m_patternsSkipped > 0)
        reportPatternBudget(event, now < 0 ? m_clock.elapsed() : now);

    if (!owners.isEmpty()) {
        shared = EventPtr::create(std::move(queued));
        current = shared.data();
        for (const MacroCommandNode* owner : qAsConst(owners)) {
            // An earlier owner may have disabled or removed this one.
            if (!owner->enabled() || !owner->parentNode())
                continue;
            // A suspended run goes on later; only a stop keeps the other owners from running.
            TopRun top(*this);
            if (runMacro(owner, shared) == IZandorAction::Stop)
                break;
        }
    }
    if (listened(DoneReport))
        emit eventProcessed(*current);
}

EventIndex::Matching Engine::matchingOf(IZandorDevice* device)
{
    if (!device)
        return EventIndex::Matching(); // no device to ask: texts are compared as they are
    auto it = m_deviceMatching.constFind(device);
    if (it != m_deviceMatching.constEnd())
        return it.value();
    const EventIndex::Matching matching = EventIndex::matchingOf(device, ++m_lastMatchingSerial);
    m_deviceMatching.insert(device, matching);
    // Another device may later live at the same address.
    connect(device, &QObject::destroyed, this, [this, device]() { m_deviceMatching.remove(device); });
    return matching;
}

inline bool Engine::reachable(const EventNode* node, const BaseNode* root) const
{
    // What the tree walk checked on its way down: every node up to the root enabled, and none a
    // command (whose children it never visited).
    if (!node->enabled())
        return false;
    for (const BaseNode* p = node->parentNode(); p; p = p->parentNode()) {
        if (p->storedNodeType() == BaseNode::RootNodeType)
            return p == root;
        if (!p->enabled() || p->storedNodeType() == BaseNode::CommandNodeType)
            return false;
    }
    return false;
}

QRegularExpression Engine::eventPattern(const QString& pattern)
{
    // Settings PCRE2 takes only at the very start of a pattern; the user's own stay in front.
    static const QRegularExpression startSettings(QStringLiteral(
        "^(?:\\(\\*(?:UTF|UCP|NO_AUTO_POSSESS|NO_START_OPT|NO_DOTSTAR_ANCHOR|NO_JIT|NOTEMPTY_ATSTART|"
        "NOTEMPTY|CRLF|CR|LF|ANYCRLF|ANY|NUL|BSR_ANYCRLF|BSR_UNICODE|LIMIT_(?:HEAP|MATCH|DEPTH|RECURSION)="
        "\\d+)\\))*"));
    const int head = startSettings.match(pattern).capturedLength();
    // PCRE2 takes the last of several match limits: the engine's goes last, lowered to the user's
    // own where that is lower.
    int limit = EventMatchLimit;
    static const QRegularExpression userLimit(QStringLiteral("\\(\\*LIMIT_MATCH=(\\d+)\\)"));
    for (auto it = userLimit.globalMatch(pattern.left(head)); it.hasNext();) {
        bool ok = false;
        const int own = it.next().captured(1).toInt(&ok);
        if (ok && own < limit)
            limit = own;
    }
    // The limit keeps one match to about a millisecond, however the pattern backtracks.
    return QRegularExpression(pattern.left(head) + QStringLiteral("(*LIMIT_MATCH=%1)\\A(?:").arg(limit)
        + pattern.mid(head) + QStringLiteral(")\\z"));
}

bool Engine::patternBudgetLeft()
{
    if (m_patternBudgetNs <= 0 || m_patternSpentNs < m_patternBudgetNs)
        return true;
    ++m_patternsSkipped;
    return false;
}

void Engine::reportPatternBudget(const Event& event, qint64 now)
{
    // Once a minute per event source: a stream of costly events must not become a stream of log
    // lines.
    constexpr qint64 Quiet = 60 * 1000;
    auto it = m_patternBudgetLogged.find(event.device());
    if (it != m_patternBudgetLogged.end() && now - it.value() < Quiet)
        return;
    if (m_patternBudgetLogged.size() > 1024) {
        for (auto old = m_patternBudgetLogged.begin(); old != m_patternBudgetLogged.end();)
            if (now - old.value() < Quiet)
                ++old;
            else
                old = m_patternBudgetLogged.erase(old);
    }
    m_patternBudgetLogged.insert(event.device(), now);
    log(IZandor6::Warning, QStringLiteral("Engine::processEvent"),
        tr("Event %1 of device %2 took more than %3 ms in pattern event nodes; %4 more of them counted "
           "as no match.")
            .arg(event.eventString().left(200))
            .arg(event.device())
            .arg(m_patternBudgetNs / 1000000)
            .arg(m_patternsSkipped),
        QString(), 0);
}

bool Engine::stringMatches(const EventNode& node, const Event& event)
{
    const QString& pattern = node.eventString();
    if (node.useRegExp()) {
        // Compiling counts as well: a tree of many different patterns outgrows the cache.
        QElapsedTimer spent;
        spent.start();
        auto it = m_regexCache.find(pattern);
        if (it == m_regexCache.end()) {
            if (m_regexCache.size() > 4096)
                m_regexCache.clear();
            QRegularExpression re = eventPattern(pattern);
            re.optimize();
            it = m_regexCache.insert(pattern, re);
        }
        const bool valid = it->isValid();
        const QRegularExpressionMatch match
            = valid ? it->match(event.eventString()) : QRegularExpressionMatch();
        m_patternSpentNs += spent.nsecsElapsed();
        if (!valid)
            return false;
        // An invalid match of a valid pattern: PCRE2 gave up at its limit.
        if (!match.isValid())
            costlyPattern(node);
        return match.hasMatch();
    }
    if (m_eventDevice)
        return m_eventDevice->matchEvent(quint64(event.device()), pattern, event.eventString());
    return pattern == event.eventString();
}

void Engine::costlyPattern(const EventNode& node)
{
    // Once per node and pattern: a stream of events must not become a stream of log lines.
    auto logged = m_costlyPatterns.constFind(&node);
    if (logged != m_costlyPatterns.constEnd() && *logged == node.eventString())
        return;
    if (m_costlyPatterns.size() > 4096)
        m_costlyPatterns.clear();
    m_costlyPatterns.insert(&node, node.eventString());
    log(IZandor6::Warning, QStringLiteral("Engine::matches"),
        QStringLiteral("%1 / pattern too costly to match, counted as no match: %2")
            .arg(node.name(), node.eventString()),
        node.fileId(), node.id());
}

inline bool Engine::matches(EventNode& node, const Event& event, qint64& now)
{
    if (node.device() != 0 && node.device() != event.device())
        return false;
    if (node.keyMod() != 0 && (node.keyMod() & event.modifier()) == 0)
        return false;
    // Past the event's pattern budget a pattern node does not match, inverted or not: its
    // pattern was never tried.
    if (node.useRegExp() && !patternBudgetLeft())
        return false;
    // The index offers a plain device's nodes by their very text: asking the device again, which
    // declared that it compares by equality, would say the same.
    const bool equalText = m_textsEqual && !node.useRegExp() && !node.invert();
    if (!equalText && stringMatches(node, event) == node.invert())
        return false;
    if (node.antiRepeat() > 0) {
        if (now < 0)
            now = m_clock.elapsed();
        const qint64 last = node.lastMatch();
        if (last != EventNode::NeverMatched && now - last < node.antiRepeat())
            return false;
        node.setLastMatch(now);
    }
    return true;
}

// ---- node execution -----------------------------------------------------------------------

template <typename Node> inline bool Engine::passGate(const Node* node)
{
    // A state that passes every run, with its counter where such a run leaves it, is not read
    // again until it changes: each run would find and leave it as it is.
    if (node->gateOpen())
        return true;
    NodeState* state = node->state();
    const bool run = passGate(state);
    if (state && state->alwaysPasses())
        node->setGateOpen(true);
    return run;
}

inline bool Engine::passGate(NodeState* state)
{
    if (!state)
        return true;
    const int count = qMax(1, state->count());
    int k = state->step();
    if (k < 1 || k > count)
        k = 1;
    const bool run = (k == state->begin()) != state->invert();
    state->setStep(k % count + 1);
    return run;
}

inline void Engine::reportRun(const BaseNode* node)
{
    // Asked twice per run of a macro with one command: the test stays in the caller.
    const bool core = m_coreService && m_hub.hasClients();
    const bool connected = listened(RunReport);
    if (core || connected)
        deliverRun(node, core, connected);
}

void Engine::deliverRun(const BaseNode* node, bool core, bool connected)
{
    const QString fileId = node->fileId();
    if (core)
        m_coreService->reportNodeExecuted(fileId, node->id(), true);
    if (connected)
        emit nodeExecuted(fileId, node->id(), true);
}

inline int Engine::runNode(const BaseNodePtr& node, const EventPtr& event)
{
    if (!node->enabled())
        return IZandorAction::Continue;
    switch (node->storedNodeType()) {
    case BaseNode::CommandNodeType:
        return runCommand(node, event);
    case BaseNode::ConditionalNodeType:
        if (!testConditional(node, event))
            return IZandorAction::Continue;
        return runList(node.data(), 0, event, false);
    case BaseNode::MacroCommandNodeType:
        return runMacro(static_cast<const MacroCommandNode*>(node.data()), event);
    case BaseNode::FileNodeType:
    case BaseNode::GroupNodeType:
        return runList(node.data(), 0, event, false);
    default:
        // Event and macro-event nodes are triggers, not steps.
        return IZandorAction::Continue;
    }
}

inline int Engine::runMacro(const MacroCommandNode* macro, const EventPtr& event)
{
    if (!passGate(macro))
        return IZandorAction::Continue;
    const int result = runList(macro, 0, event, true);
    // A suspended macro is reported when the rest of its list has run.
    if (result != Suspended)
        reportRun(macro);
    return result;
}

inline int Engine::runList(const BaseNode* parent, int from, const EventPtr& event, bool report)
{
    // The children as they were when the list began: a command may change them meanwhile.
    const QList<BaseNodePtr> children = parent->childList();
    ListFrame frame;
    frame.node = parent;
    frame.children = &children;
    frame.next = from;
    frame.event = &event;
    frame.report = report;
    Innermost<ListFrame> linked(m_run.innermost, frame);
    return runRemainder(frame);
}

inline int Engine::runRemainder(ListFrame& frame)
{
    const QList<BaseNodePtr>& children = *frame.children;
    while (frame.next < children.size()) {
        const BaseNodePtr& child = children.at(frame.next++);
        if (frame.resumed && child->parentNode() != frame.node)
            continue;
        const int result = runNode(child, *frame.event);
        if (result != IZandorAction::Continue)
            return result;
    }
    return IZandorAction::Continue;
}

bool Engine::inTree(const BaseNode* node) const
{
    const BaseNode* root = m_tree.root().data();
    for (; node; node = node->parentNode())
        if (node->storedNodeType() == BaseNode::RootNodeType)
            return node == root;
    return false;
}

quint64 Engine::suspendRun()
{
    if (!onEngineThread() || m_shutDown || !m_run.command || m_run.suspending != 0)
        return 0;
    if (m_continuations.size() >= m_maxSuspendedRuns) {
        // Doing the work in place would hold the engine for as long as it waits, run after run:
        // the command fails instead, told once a minute.
        constexpr qint64 Quiet = 60 * 1000;
        ++m_refusedWaits;
        const qint64 now = m_clock.elapsed();
        if (!m_refusedLoggedOnce || now - m_refusedLogged >= Quiet) {
            log(Error, QStringLiteral("Engine::suspendRun"),
                tr("%1 runs wait for their commands already: a command that would wait fails, not done "
                   "(%2 since the last line like this one).")
                    .arg(m_continuations.size())
                    .arg(m_refusedWaits),
                m_run.command->fileId(), m_run.command->id());
            m_refusedLoggedOnce = true;
            m_refusedLogged = now;
            m_refusedWaits = 0;
        }
        return IZandor6Private::RunsFull;
    }
    // Only now is the run's position taken from the stack: the lists it is in, outermost first.
    int count = 0;
    for (const ListFrame* f = m_run.innermost; f; f = f->outer)
        ++count;
    std::vector<KeptFrame> frames(size_t(count) + 1);
    int at = count;
    for (const ListFrame* f = m_run.innermost; f; f = f->outer) {
        KeptFrame& kept = frames[size_t(--at)];
        if (f->node) {
            kept.node = const_cast<BaseNode*>(f->node)->sharedFromThis();
            kept.children = *f->children;
            kept.next = f->next;
            kept.event = *f->event;
            if (f->report)
                kept.reported = kept.node;
        } else {
            kept.reported = const_cast<BaseNode*>(f->caller)->sharedFromThis();
        }
    }
    // The command itself is reported as run once the rest of the run goes on, and not at all
    // when it has been taken out meanwhile.
    KeptFrame& own = frames.back();
    own.node = const_cast<BaseNode*>(m_run.command)->sharedFromThis();
    own.reported = own.node;
    const quint64 token = ++m_lastToken;
    m_continuations.insert(token, std::move(frames));
    m_run.suspending = token;
    return token;
}

void Engine::resumeRun(quint64 token)
{
    // Never inline: the suspended command may still be inside its own run.
    QMetaObject::invokeMethod(
        this, [this, token]() { continueRun(token); }, Qt::QueuedConnection);
}

void Engine::continueRun(quint64 token)
{
    if (m_shutDown) {
        qCDebug(lcEngine) << "Engine::resumeRun / engine shut down, run" << token << "dropped";
        return;
    }
    if (m_run.suspending == token) {
        // Its command spun the event loop before returning: once the run has handed it up.
        resumeRun(token);
        return;
    }
    auto it = m_continuations.find(token);
    if (it == m_continuations.end()) {
        qCDebug(lcEngine) << "Engine::resumeRun / no waiting run" << token;
        return;
    }
    const std::vector<KeptFrame> kept = std::move(it.value());
    m_continuations.erase(it);

    TopRun top(*this);
    // The kept lists as frames of a run, so that a second suspension finds them all.
    std::vector<ListFrame> frames(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        ListFrame& frame = frames[i];
        frame.node = kept[i].node.data();
        frame.children = &kept[i].children;
        frame.next = kept[i].next;
        frame.event = &kept[i].event;
        frame.report = kept[i].node && kept[i].reported;
        frame.resumed = true;
        frame.caller = kept[i].node ? nullptr : kept[i].reported.data();
        frame.outer = i > 0 ? &frames[i - 1] : nullptr;
    }
    // Innermost list first, then each enclosing one, with the results the run in place would
    // have handed up between them.
    int result = IZandorAction::Continue;
    for (size_t index = kept.size(); index-- > 0;) {
        ListFrame& frame = frames[index];
        m_run.innermost = &frame;
        if (!frame.node) {
            const int call = kept[index].callResult;
            if (call != PassOn)
                result = call == IZandorAction::Stop || call == IZandorAction::ExplicitReturn
                    ? call
                    : int(IZandorAction::Continue);
            if (frame.caller && inTree(frame.caller))
                reportRun(frame.caller);
            continue;
        }
        if (!inTree(frame.node)) {
            qCDebug(lcEngine) << "Engine::resumeRun / node gone, rest of run" << token << "dropped"
                              << peerText(frame.node->name()) << frame.node->id();
            return;
        }
        if (result == IZandorAction::Continue) {
            result = runRemainder(frame);
            // Suspended again: the new continuation holds what is left, this frame's rest too.
            if (result == Suspended)
                return;
        }
        if (kept[index].reported)
            reportRun(frame.node);
    }
}

inline IZandorDevice* Engine::eventDevice(qint64 id, EventIndex::Matching* matching)
{
    if (!m_plugins)
        return nullptr;
    if (m_deviceSlots.empty()) {
        m_deviceSlots.resize(DeviceSlots);
        m_deviceSlotIds.resize(DeviceSlots);
    }
    const size_t at = size_t((quint64(id) * 0x9E3779B97F4A7C15ull) >> (64 - DeviceSlotBits));
    DeviceSlot& slot = m_deviceSlots[at];
    if (m_deviceSlotIds[at] != id || !slot.device) {
        QSharedPointer<IZandorDevice> device = m_plugins->device(quint64(id), true);
        // A device without a loaded plug-in compares texts as they are: nothing to ask.
        if (!device) {
            *matching = EventIndex::Matching();
            return nullptr;
        }
        if (slot.device)
            retire(std::move(slot.device));
        slot.matching = matchingOf(device.data());
        slot.device = std::move(device);
        m_deviceSlotIds[at] = id;
    }
    *matching = slot.matching;
    return slot.device.data();
}

inline IZandorAction* Engine::actionOf(qint64 type, qint64 subType)
{
    if (!m_plugins)
        return nullptr;
    if (!m_actionCached || m_cachedType != type || m_cachedSubType != subType) {
        // Kept while a run is still inside it; the lookup hands out another from now on.
        if (m_cachedAction)
            retire(std::move(m_cachedAction));
        m_cachedAction = m_plugins->action(type, subType);
        m_cachedType = type;
        m_cachedSubType = subType;
        m_actionCached = true;
    }
    return m_cachedAction.data();
}

void Engine::pluginsChanged()
{
    m_actionCached = false;
    if (m_cachedAction)
        retire(std::move(m_cachedAction));
    for (DeviceSlot& slot : m_deviceSlots) {
        if (slot.device)
            retire(std::move(slot.device));
        slot.device.reset();
    }
    m_cachedAction.reset();
    if (m_runsActive == 0)
        dropRetired();
}

void Engine::retire(QSharedPointer<IZandorAction> action)
{
    m_retiredActions.append(std::move(action));
    m_retired = true;
}

void Engine::retire(QSharedPointer<IZandorDevice> device)
{
    m_retiredDevices.append(std::move(device));
    m_retired = true;
}

void Engine::dropRetired()
{
    m_retired = false;
    // Moved out first: a device or action going may change the plug-ins again.
    const QList<QSharedPointer<IZandorAction>> actions = std::move(m_retiredActions);
    const QList<QSharedPointer<IZandorDevice>> devices = std::move(m_retiredDevices);
    m_retiredActions.clear();
    m_retiredDevices.clear();
}

inline int Engine::runCommand(const BaseNodePtr& node, const EventPtr& event)
{
    const auto* commandNode = static_cast<const CommandNode*>(node.data());
    if (!passGate(commandNode))
        return IZandorAction::Continue;
    int result = IZandorAction::Continue;
    IZandorAction* action = actionOf(commandNode->actionType(), commandNode->actionSubType());
    if (!action) {
        log(Error, logSource(),
            tr("No action of type %1, sub-type %2 is loaded.")
                .arg(commandNode->actionType())
                .arg(commandNode->actionSubType()),
            node);
    } else {
        const bool waiting = m_run.suspending != 0;
        const BaseNode* outer = m_run.command;
        m_run.command = commandNode;
        const int r = action->triggerCommand(node.staticCast<CommandNode>(), event);
        m_run.command = outer;
        if (!waiting && m_run.suspending != 0) {
            // This command, or a run it started, waits. What the command made of a nested run's
            // result is what the kept rest hands on past the call: the call is the list
            // after this run's own ones.
            auto it = m_continuations.find(m_run.suspending);
            size_t at = 0;
            for (const ListFrame* f = m_run.innermost; f; f = f->outer)
                ++at;
            if (it != m_continuations.end() && at < it->size() && !it->at(at).node)
                (*it)[at].callResult = r == Suspended ? PassOn : r;
            result = Suspended;
        } else if (r == IZandorAction::Stop || r == IZandorAction::ExplicitReturn) {
            result = r;
        }
    }
    // A suspended command is reported when its run goes on.
    if (result != Suspended)
        reportRun(node.data());
    return result;
}

bool Engine::testConditional(const BaseNodePtr& node, const EventPtr& event)
{
    const auto* conditionalNode = static_cast<const ConditionalNode*>(node.data());
    IZandorAction* action = actionOf(conditionalNode->actionType(), conditionalNode->actionSubType());
    if (!action) {
        log(Error, logSource(),
            tr("No condition of type %1, sub-type %2 is loaded.")
                .arg(conditionalNode->actionType())
                .arg(conditionalNode->actionSubType()),
            node);
        return false;
    }
    // A condition is no command: it can neither wait nor start a nested run (one that spins
    // the event loop lets runs of their own in).
    const BaseNode* outer = m_run.command;
    m_run.command = nullptr;
    const bool holds = action->testConditional(node.staticCast<ConditionalNode>(), event);
    m_run.command = outer;
    return holds;
}

// ---- states, nodes, Lua -------------------------------------------------------------------

bool Engine::resetNodeState(const QString& fileId, quint64 nodeId)
{
    const BaseNodePtr node = m_tree.find(fileId, nodeId);
    if (!node)
        return false;
    if (NodeState* state = stateOf(node.data()))
        state->setStep(0);
    return true;
}

void Engine::resetStates(const QString& fileId)
{
    const BaseNodePtr root = m_tree.root();
    if (!root)
        return;
    for (const BaseNodePtr& file : root->childList()) {
        if (fileId.isEmpty() || file->fileId() == fileId)
            forEachState(file.data(), [](NodeState* state) { state->setStep(0); });
    }
}

bool Engine::enableNode(const QString& fileId, quint64 nodeId, bool enable)
{
    const BaseNodePtr node = m_tree.find(fileId, nodeId);
    if (!node)
        return false;
    node->setEnabled(enable);
    m_zdl->nodeChanged(node);
    return true;
}

bool Engine::resumeNode(const QString& fileId, quint64 nodeId, EventPtr event)
{
    if (!m_tree.find(fileId, nodeId))
        return false;
    // Never inline: the waiting command may still be inside its own run.
    QMetaObject::invokeMethod(
        this,
        [this, fileId, nodeId, event]() {
            if (m_shutDown)
                return;
            const BaseNodePtr node = m_tree.find(fileId, nodeId);
            if (!node) {
                qCDebug(lcEngine) << "Engine::resumeNode / node gone" << peerText(fileId) << nodeId;
                return;
            }
            TopRun top(*this);
            const BaseNodePtr parent = node->parent();
            if (parent)
                runList(parent.data(), parent->indexOfChild(node.data()), event, false);
            else
                runNode(node, event);
        },
        Qt::QueuedConnection);
    return true;
}

bool Engine::resetLua()
{
    return m_lua.reset();
}

void Engine::runConsoleCode(const QString& code)
{
    auto lua = m_lua.holder(QStringLiteral("console"));
    if (!lua) {
        console(tr("Lua is not available."));
        return;
    }
    lua_State* L = lua->state();
    const int top = lua_gettop(L);
    QString error;
    if (!lua->load(code.toUtf8(), QStringLiteral("console"), error)) {
        console(error);
        lua_settop(L, top);
        return;
    }
    if (!lua->pcall(0, 0, QStringLiteral("console"), error)) {
        console(error);
        // A run cut short by a limit is the host's business too, not only the console's.
        if (m_lua.lastStop() != Script::LuaHost::NotStopped)
            log(IZandor6::Error, QStringLiteral("Engine::runConsoleCode"), error, QString(), 0);
    }
    lua_settop(L, top);
}

} // namespace Nortavex
