// The accessibility bus through libatspi. Compiled without the shared precompiled Qt headers:
// glib's headers use names that Qt's keywords would replace.
#include <atspi/atspi.h>

#include "desktop/accessibility.h"
#include "desktop/windowmessages.h"

#include "desktoplogging.h"
#include "shared/target.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QHash>
#include <QMutexLocker>
#include <QPair>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <mutex>
#include <signal.h>
#include <thread>

// Xlib's macros last: Qt's headers must not see them.
#include "desktopconnection.h"
#include <X11/Xatom.h>

// The library's own table of the objects it knows, by bus name and path: a new reference to the
// one object of each, so that controls found by our own calls are the ones its calls use.
extern "C" AtspiAccessible* _atspi_ref_accessible(const char* app, const char* path);

namespace
{

// Every call on the bus waits at most this long for a program's answer.
constexpr int CallTimeoutMs = 500;
// A missing bus is looked for again after this long, not on every call.
constexpr qint64 RetryMs = 5000;
// A runaway tree (a browser's page) is not walked further than this.
constexpr int MaxNodes = 20000;
constexpr int MaxDepth = 64;
// Handles kept before dead controls are first dropped from the table.
constexpr int TableSweepSize = 1024;

const char* const DefaultActions[] = { "click", "press", "activate", "toggle" };

std::atomic<int> callLimitMs { DefaultAccessibilityCallLimitMs };

// One thread does every libatspi call of the process, on a main context of its own that no other
// thread runs: a reply can only be read by the thread that waits for it, and no object is used
// while another thread's loop handles its program going away. Callers wait for their job a
// bounded time; a job given up on is skipped or stops at its next step.
class Worker
{
public:
    static Worker& instance()
    {
        // Never destroyed: the thread may be inside a bus call when the process ends.
        static Worker* worker = new Worker;
        return *worker;
    }

    GMainContext* context() const { return m_context; }
    bool onThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Runs fn on the worker and waits for it at most the call limit; otherwise fail, logged once.
    template <class R> R run(const char* what, const R& fail, std::function<R()> fn)
    {
        if (onThread())
            return fn();
        auto result = std::make_shared<R>(fail);
        auto job = std::make_shared<Job>();
        job->fn = [result, fn = std::move(fn)] { *result = fn(); };
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(job);
        }
        g_main_context_wakeup(m_context);
        const int limit = callLimitMs.load();
        std::unique_lock<std::mutex> lock(job->mutex);
        if (!job->done.wait_for(lock, std::chrono::milliseconds(limit), [&] { return job->finished; })) {
            job->cancelled = true;
            lock.unlock();
            qCWarning(lcDesktop).noquote()
                << QStringLiteral("Accessibility / %1: no answer within %2 ms, given up")
                       .arg(QLatin1String(what))
                       .arg(limit);
            return fail;
        }
        return *result;
    }

    // Inside a job: the caller has given up on it.
    static bool cancelled() { return current && current->cancelled.load(); }

private:
    struct Job {
        std::function<void()> fn;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::atomic<bool> cancelled { false };
    };

    Worker()
        : m_context(g_main_context_new())
    {
        m_thread = std::thread([this] { loop(); });
        m_thread.detach();
    }

    void loop()
    {
        g_main_context_push_thread_default(m_context);
        for (;;) {
            // The bus's events (which keep the remembered answers current) between jobs.
            g_main_context_iteration(m_context, TRUE);
            for (;;) {
                std::shared_ptr<Job> job;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (m_queue.empty())
                        break;
                    job = m_queue.front();
                    m_queue.pop_front();
                }
                if (!job->cancelled) {
                    current = job.get();
                    job->fn();
                    current = nullptr;
                    afterJob();
                }
                {
                    std::lock_guard<std::mutex> lock(job->mutex);
                    job->finished = true;
                }
                job->done.notify_all();
            }
        }
    }

    static void afterJob();

    GMainContext* m_context;
    std::thread m_thread;
    std::mutex m_mutex;
    std::deque<std::shared_ptr<Job>> m_queue;
    static thread_local Job* current;
};

thread_local Worker::Job* Worker::current = nullptr;

struct Entry {
    AtspiAccessible* accessible = nullptr;
    HWND topLevel = 0;
    DWORD pid = 0;
};

bool processGone(DWORD pid)
{
    return pid && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// A remembered window: the controls below a top-level accessible in tree order, with their
// names and roles, kept while the program reports no change of its children; name changes are
// taken over as they are reported; shown states are asked of the matches at each lookup.
struct Node {
    AtspiAccessible* accessible = nullptr;
    QString name;
    // Asked for only by lookups by role: a call less per control on the first walk.
    mutable QString role;
    mutable AtspiRole roleId = ATSPI_ROLE_INVALID;
    mutable bool roleKnown = false;
    int parent = -1; // index of the parent node, -1 below the top level
};

struct Tree {
    QVector<Node> nodes;
    QHash<AtspiAccessible*, int> index;
    quint64 generation = 0;
    QElapsedTimer age;
};

// A lookup that finds nothing in a remembered window older than this walks it again: a change
// may have come before its event.
constexpr qint64 MissRecheckMs = 0;

struct Roots {
    QList<AtspiAccessible*> roots;
    quint64 generation = 0;
    AtspiAccessible* app = nullptr;
};

// Bus calls of the current job that failed (a program not answering).
thread_local int failedCalls = 0;

void onChange(AtspiEvent* event, void* data);

// Lives on the worker thread only.
class Bus
{
public:
    static Bus& instance()
    {
        static Bus* bus = new Bus;
        return *bus;
    }

    bool ready()
    {
        if (m_ready) {
            sweepDefaultContext(false);
            // The events that arrived since: remembered answers they touch are dropped first.
            while (g_main_context_iteration(Worker::instance().context(), FALSE)) { }
            return true;
        }
        if (m_failed && m_lastTry.isValid() && m_lastTry.elapsed() < RetryMs)
            return false;
        m_lastTry.start();
        const QString address = busAddress();
        if (address.isEmpty() || !answers(address)) {
            if (!m_failed)
                qCWarning(lcDesktop) << "Accessibility / no accessibility bus: controls inside windows "
                                        "cannot be reached";
            m_failed = true;
            return false;
        }
        // The library takes the address from the environment, once; the process's own toolkit
        // must not take it as a sign to publish this program's windows.
        const bool hadAddress = qEnvironmentVariableIsSet("AT_SPI_BUS_ADDRESS");
        qputenv("AT_SPI_BUS_ADDRESS", address.toUtf8());
        sweepDefaultContext(false);
        // Once only: the library cannot be initialised a second time.
        const int initialised = atspi_init();
        m_started = true;
        if (!hadAddress)
            qunsetenv("AT_SPI_BUS_ADDRESS");
        if (initialised > 1) {
            qCWarning(lcDesktop) << "Accessibility / could not connect to the accessibility bus";
            m_failed = true;
            m_lastTry = QElapsedTimer();
            m_broken = true;
            return false;
        }
        atspi_set_timeout(CallTimeoutMs, CallTimeoutMs);
        // The bus connection moves to the worker's own context.
        atspi_set_main_context(Worker::instance().context());
        sweepDefaultContext();
        // Changes that make remembered answers stale; the programs send only the events someone
        // listens to.
        m_listener = atspi_event_listener_new(onChange, nullptr, nullptr);
        for (const char* type : { "object:children-changed", "object:property-change:accessible-name",
                 "object:state-changed:defunct" }) {
            GError* error = nullptr;
            atspi_event_listener_register(m_listener, type, &error);
            if (error)
                g_error_free(error);
        }
        if (m_failed)
            qCInfo(lcDesktop) << "Accessibility / accessibility bus found";
        m_failed = false;
        m_ready = true;
        return true;
    }

    // libatspi attaches the direct connections it opens to programs to the process's default
    // main context, which the GUI thread's Qt loop runs: that loop would read and dispatch the
    // answers this thread waits for, and the wait would end only at its time-out. Their sources
    // (the socket watches and the library's own queue source) are removed as soon as they
    // appear; the calls here read their answers themselves. Called with remove false when a job
    // starts: what appeared between jobs is another thread's.
    void sweepDefaultContext(bool remove = true)
    {
        // Before the library runs, whatever is there is another's.
        remove = remove && m_started;
        GMainContext* shared = g_main_context_default();
        guint gap = 0;
        for (guint id = m_scanned + 1; gap < 64; ++id) {
            GSource* source = g_main_context_find_source_by_id(shared, id);
            if (!source) {
                ++gap;
                continue;
            }
            gap = 0;
            m_scanned = id;
            if (remove && fromBusLibrary(source))
                g_source_destroy(source);
        }
    }

    static bool fromBusLibrary(GSource* source)
    {
        const char* name = g_source_get_name(source);
        if (name && std::strcmp(name, "GIOChannel (Unix)") == 0)
            return true;
        Dl_info info {};
        return dladdr(reinterpret_cast<const void*>(source->source_funcs), &info) && info.dli_fname
            && std::strstr(info.dli_fname, "libatspi");
    }

    HWND handleFor(AtspiAccessible* accessible, HWND topLevel, DWORD pid)
    {
        auto it = m_handles.constFind(accessible);
        if (it != m_handles.constEnd()) {
            // The window it was first found in stays its window.
            if (topLevel && !m_entries.value(it.value()).topLevel)
                m_entries[it.value()].topLevel = topLevel;
            return it.value();
        }
        // A sweep asks every control of the table: not again until the live ones have doubled.
        if (m_entries.size() >= m_sweepAt) {
            sweep();
            m_sweepAt = qMax(TableSweepSize, 2 * m_entries.size());
        }
        const HWND handle = AccessibleHandleBit | (m_next++ & 0x1FFFFFFFu);
        g_object_ref(accessible);
        m_entries.insert(handle, Entry { accessible, topLevel, pid });
        m_handles.insert(accessible, handle);
        return handle;
    }

    Entry entry(HWND handle) const { return m_entries.value(handle); }

    // The control of a handle while its program runs; a gone program's controls are dropped.
    AtspiAccessible* live(HWND handle)
    {
        auto it = m_entries.find(handle);
        if (it == m_entries.end())
            return nullptr;
        if (processGone(it->pid)) {
            forget(it);
            return nullptr;
        }
        return it->accessible;
    }

    // The remembered window below a top-level accessible, while current.
    const Tree* tree(AtspiAccessible* root)
    {
        auto it = m_trees.find(root);
        if (it == m_trees.end())
            return nullptr;
        if (it->generation != generation(root)) {
            dropTree(it);
            return nullptr;
        }
        return &it.value();
    }

    void forgetTree(AtspiAccessible* root)
    {
        auto it = m_trees.find(root);
        if (it != m_trees.end())
            dropTree(it);
    }

    // Takes the tree's references.
    void remember(AtspiAccessible* root, Tree tree)
    {
        // Changed while it was walked: not worth remembering.
        if (tree.generation != generation(root)) {
            for (const Node& node : qAsConst(tree.nodes))
                g_object_unref(node.accessible);
            return;
        }
        auto it = m_trees.find(root);
        if (it != m_trees.end())
            dropTree(it);
        if (m_trees.size() >= 64)
            while (!m_trees.isEmpty())
                dropTree(m_trees.begin());
        g_object_ref(root);
        for (int i = 0; i < tree.nodes.size(); ++i)
            tree.index.insert(tree.nodes[i].accessible, i);
        m_trees.insert(root, tree);
    }

    // The program's top-level accessibles for a window title, while current.
    QList<AtspiAccessible*>* roots(DWORD pid, const QString& title)
    {
        auto it = m_roots.find(qMakePair(pid, title));
        if (it == m_roots.end())
            return nullptr;
        if (it->generation != (it->app ? rootsGeneration(it->app) : m_allGeneration)) {
            dropRoots(it);
            return nullptr;
        }
        return &it->roots;
    }

    void rememberRoots(DWORD pid, const QString& title, AtspiAccessible* app,
        const QList<AtspiAccessible*>& roots, quint64 generationAtStart)
    {
        if (!app || generationAtStart != rootsGeneration(app))
            return;
        auto it = m_roots.find(qMakePair(pid, title));
        if (it != m_roots.end())
            dropRoots(it);
        if (m_roots.size() >= 256)
            while (!m_roots.isEmpty())
                dropRoots(m_roots.begin());
        Roots r { {}, generationAtStart, static_cast<AtspiAccessible*>(g_object_ref(app)) };
        for (AtspiAccessible* root : roots)
            r.roots << static_cast<AtspiAccessible*>(g_object_ref(root));
        m_roots.insert(qMakePair(pid, title), r);
    }

    // A new name: taken over where the control is remembered (from the event when it carries
    // it); elsewhere (a window's title) what was remembered of the program goes.
    void renamed(AtspiAccessible* source, const GValue* value)
    {
        bool known = false;
        for (Tree& tree : m_trees) {
            const int i = tree.index.value(source, -1);
            if (i >= 0) {
                if (value && G_VALUE_HOLDS_STRING(value)) {
                    tree.nodes[i].name = QString::fromUtf8(g_value_get_string(value)).trimmed();
                } else {
                    GError* error = nullptr;
                    gchar* name = atspi_accessible_get_name(source, &error);
                    tree.nodes[i].name = QString::fromUtf8(name).trimmed();
                    g_free(name);
                    if (error)
                        g_error_free(error);
                }
                known = true;
            }
        }
        if (!known)
            changed(source, true);
    }

    // Changes anywhere in the program.
    quint64 generation(AtspiAccessible* accessible) const
    {
        return m_generations.value(applicationOf(accessible)) + m_allGeneration;
    }

    // Changes of the program's windows themselves: a change inside a window leaves them.
    quint64 rootsGeneration(AtspiAccessible* accessible) const
    {
        return m_rootGenerations.value(applicationOf(accessible)) + m_allGeneration;
    }

    void changed(AtspiAccessible* source, bool windows = false)
    {
        if (!source)
            return;
        AtspiApplication* app = applicationOf(source);
        // A program's and the desktop's own object: its children are windows, or programs.
        const AtspiObject* object = reinterpret_cast<const AtspiObject*>(source);
        const bool top = object->path && std::strcmp(object->path, ATSPI_DBUS_PATH_ROOT) == 0;
        if (app) {
            ++m_generations[app];
            if (windows || top)
                ++m_rootGenerations[app];
        }
        if (!app || (top && atspi_accessible_get_role(source, nullptr) == ATSPI_ROLE_DESKTOP_FRAME))
            ++m_allGeneration;
    }

private:
    Bus() = default;

    static AtspiApplication* applicationOf(AtspiAccessible* accessible)
    {
        return accessible ? reinterpret_cast<AtspiObject*>(accessible)->app : nullptr;
    }

    void forget(QHash<HWND, Entry>::iterator it)
    {
        m_handles.remove(it->accessible);
        g_object_unref(it->accessible);
        m_entries.erase(it);
    }

    void dropTree(QHash<AtspiAccessible*, Tree>::iterator it)
    {
        for (const Node& node : qAsConst(it->nodes))
            g_object_unref(node.accessible);
        g_object_unref(it.key());
        m_trees.erase(it);
    }

    void dropRoots(QHash<QPair<DWORD, QString>, Roots>::iterator it)
    {
        for (AtspiAccessible* root : qAsConst(it->roots))
            g_object_unref(root);
        if (it->app)
            g_object_unref(it->app);
        m_roots.erase(it);
    }

    bool inCurrentTree(AtspiAccessible* accessible) const
    {
        for (auto it = m_trees.constBegin(); it != m_trees.constEnd(); ++it)
            if (it->index.contains(accessible) && it->generation == generation(it.key()))
                return true;
        return false;
    }

    // Drops the controls that are gone.
    void sweep()
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            bool gone = processGone(it->pid);
            // A control of a window that reported no change since it was walked is still there.
            if (!gone && !inCurrentTree(it->accessible)) {
                AtspiStateSet* states = atspi_accessible_get_state_set(it->accessible);
                gone = !states || atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
                if (states)
                    g_object_unref(states);
            }
            if (gone) {
                m_handles.remove(it->accessible);
                g_object_unref(it->accessible);
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    static QString busAddress()
    {
        QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
        if (!address.isEmpty())
            return address;
        {
            DesktopConnection& c = DesktopConnection::instance();
            QMutexLocker locker(&c.mutex());
            if (c.display()) {
                bool ok = false;
                const QByteArray value = c.property(c.root(), c.atom("AT_SPI_BUS"), XA_STRING, 8, &ok);
                if (ok && !value.isEmpty())
                    return QString::fromUtf8(value);
            }
        }
        // Only a session bus that is really there: no bus is to be started for us.
        const QString session = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (session.isEmpty())
            return QString();
        const QString name = QStringLiteral("zandor.accessibility.session");
        QString found;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(session, name);
            if (bus.isConnected()) {
                QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                    QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                    QStringLiteral("GetAddress"));
                const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs * 4);
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                    found = reply.arguments().constFirst().toString();
            }
        }
        QDBusConnection::disconnectFromBus(name);
        return found;
    }

    static bool answers(const QString& address)
    {
        const QString name = QStringLiteral("zandor.accessibility.probe");
        bool connected = false;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address, name);
            connected = bus.isConnected();
        }
        QDBusConnection::disconnectFromBus(name);
        return connected;
    }

    bool m_ready = false;
    bool m_failed = false;
    bool m_broken = false;
    QElapsedTimer m_lastTry;
    guint m_scanned = 0;
    bool m_started = false;
    AtspiEventListener* m_listener = nullptr;
    QHash<HWND, Entry> m_entries;
    QHash<AtspiAccessible*, HWND> m_handles;
    QHash<AtspiAccessible*, Tree> m_trees;
    QHash<QPair<DWORD, QString>, Roots> m_roots;
    QHash<AtspiApplication*, quint64> m_generations;
    QHash<AtspiApplication*, quint64> m_rootGenerations;
    quint64 m_allGeneration = 0;
    quint32 m_next = 1;
    int m_sweepAt = TableSweepSize;
};

void Worker::afterJob()
{
    Bus::instance().sweepDefaultContext();
}

void onChange(AtspiEvent* event, void*)
{
    if (event->type && std::strstr(event->type, "accessible-name"))
        Bus::instance().renamed(event->source, &event->any_data);
    else if (event->type && std::strstr(event->type, "children-changed"))
        Bus::instance().changed(event->source);
    else if (event->type && std::strstr(event->type, "defunct"))
        Bus::instance().changed(event->source);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Runs fn on the worker thread with the bus ready; fail when it is not, or when fn does not
// finish within the call limit.
template <class R> R onBus(const char* what, const R& fail, std::function<R(Bus&)> fn)
{
    return Worker::instance().run<R>(what, fail, [fail, fn = std::move(fn)]() -> R {
        Bus& bus = Bus::instance();
        return bus.ready() ? fn(bus) : fail;
    });
}

QString takeText(gchar* text)
{
    const QString value = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return value;
}

void drop(GError* error)
{
    if (error)
        g_error_free(error);
}

// Names as the user reads them: some programs pad their menu items with spaces.
QString nameOf(AtspiAccessible* accessible)
{
    GError* error = nullptr;
    const QString name = takeText(atspi_accessible_get_name(accessible, &error)).trimmed();
    drop(error);
    return name;
}

// The role's name from the library's own table: no call on the bus.
QString roleOf(AtspiAccessible* accessible)
{
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    const bool failed = error != nullptr;
    drop(error);
    return failed ? QString() : takeText(atspi_role_get_name(role));
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    if (!states)
        return false;
    const bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

bool isDefunct(AtspiAccessible* accessible)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    const bool gone = !states || atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
    if (states)
        g_object_unref(states);
    return gone;
}

// Children with a new reference each.
QList<AtspiAccessible*> childrenOf(AtspiAccessible* parent)
{
    QList<AtspiAccessible*> children;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(parent, &error);
    Bus::instance().sweepDefaultContext();
    if (error) {
        ++failedCalls;
        drop(error);
        return children;
    }
    for (int i = 0; i < count && i < MaxNodes; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(parent, i, &error);
        if (error) {
            ++failedCalls;
            drop(error);
            error = nullptr;
        }
        if (child)
            children << child;
    }
    return children;
}

void unrefAll(const QList<AtspiAccessible*>& list)
{
    for (AtspiAccessible* accessible : list)
        g_object_unref(accessible);
}

// The running program's application object, with a new reference; null when it does not publish.
AtspiAccessible* applicationOf(DWORD pid)
{
    if (!pid)
        return nullptr;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    AtspiAccessible* found = nullptr;
    const QList<AtspiAccessible*> apps = childrenOf(desktop);
    for (AtspiAccessible* app : apps) {
        GError* error = nullptr;
        const guint appPid = atspi_accessible_get_process_id(app, &error);
        drop(error);
        Bus::instance().sweepDefaultContext();
        if (!found && !error && appPid == pid)
            found = static_cast<AtspiAccessible*>(g_object_ref(app));
    }
    unrefAll(apps);
    g_object_unref(desktop);
    return found;
}

// The top-level accessibles of the program that stand for the X window: those named like its
// title, or the only one there is. New references.
QList<AtspiAccessible*> windowRoots(DWORD pid, const QString& title)
{
    Bus& bus = Bus::instance();
    if (QList<AtspiAccessible*>* known = bus.roots(pid, title)) {
        for (AtspiAccessible* root : qAsConst(*known))
            g_object_ref(root);
        return *known;
    }
    AtspiAccessible* app = applicationOf(pid);
    if (!app)
        return {};
    const quint64 generation = bus.rootsGeneration(app);
    QList<AtspiAccessible*> windows = childrenOf(app);
    QList<AtspiAccessible*> roots;
    for (AtspiAccessible* window : windows) {
        if (nameOf(window) == title.trimmed())
            roots << static_cast<AtspiAccessible*>(g_object_ref(window));
    }
    if (roots.isEmpty() && windows.size() == 1)
        roots << static_cast<AtspiAccessible*>(g_object_ref(windows.first()));
    unrefAll(windows);
    if (!roots.isEmpty())
        bus.rememberRoots(pid, title, app, roots, generation);
    g_object_unref(app);
    return roots;
}

AtspiAccessible* accessibleOf(Bus& bus, HWND hwnd)
{
    AtspiAccessible* accessible = bus.live(hwnd);
    return accessible && !isDefunct(accessible) ? accessible : nullptr;
}

bool textMatches(const QString& value, const QString& wanted, bool subMatch)
{
    return subMatch ? value.contains(wanted.trimmed(), Qt::CaseInsensitive) : value == wanted.trimmed();
}

QString textOf(AtspiAccessible* accessible, bool* hasText = nullptr)
{
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (hasText)
        *hasText = text != nullptr;
    if (!text)
        return nameOf(accessible);
    GError* error = nullptr;
    const int count = atspi_text_get_character_count(text, &error);
    QString value;
    if (!error)
        value = takeText(atspi_text_get_text(text, 0, count, &error));
    drop(error);
    g_object_unref(text);
    return value;
}

// Posted, not called: a program may answer an action only when what it opened (a modal dialog)
// closes again. Delivered once the bus has taken it.
bool postDefaultAction(AtspiAccessible* accessible)
{
    AtspiAction* action = atspi_accessible_get_action_iface(accessible);
    if (!action)
        return false;
    GError* error = nullptr;
    const int count = atspi_action_get_n_actions(action, &error);
    int chosen = -1;
    if (!error) {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << takeText(atspi_action_get_action_name(action, i, &error)).toLower();
            drop(error);
            error = nullptr;
        }
        for (const char* wanted : DefaultActions) {
            chosen = names.indexOf(QLatin1String(wanted));
            if (chosen >= 0)
                break;
        }
        if (chosen < 0 && count > 0)
            chosen = 0;
    }
    drop(error);
    g_object_unref(action);
    const AtspiObject* object = reinterpret_cast<const AtspiObject*>(accessible);
    DBusConnection* connection = atspi_get_a11y_bus();
    if (chosen < 0 || !connection || !object->app || !object->app->bus_name || !object->path)
        return false;
    DBusMessage* message = dbus_message_new_method_call(
        object->app->bus_name, object->path, "org.a11y.atspi.Action", "DoAction");
    if (!message)
        return false;
    const dbus_int32_t index = chosen;
    bool sent = dbus_message_append_args(message, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
    dbus_message_set_no_reply(message, TRUE);
    sent = sent && dbus_connection_send(connection, message, nullptr);
    dbus_message_unref(message);
    if (sent)
        dbus_connection_flush(connection);
    return sent;
}

bool setEditableText(AtspiAccessible* accessible, const QString& text)
{
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(accessible);
    if (!editable)
        return false;
    GError* error = nullptr;
    const bool done = atspi_editable_text_set_text_contents(editable, text.toUtf8().constData(), &error);
    g_object_unref(editable);
    const bool failed = error != nullptr;
    drop(error);
    return done && !failed;
}

bool commandRole(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
        return true;
    default:
        return false;
    }
}

// A lookup's query, copied: the job may outlive the caller's target.
struct Query {
    bool byName = false;
    bool byRole = false;
    bool subMatch = false;
    bool hidden = false;
    QString name;
    QString role;
    bool isPath = false;

    QString key() const
    {
        return QStringLiteral("%1|%2|%3|%4|%5|%6")
            .arg(byName)
            .arg(byRole)
            .arg(subMatch)
            .arg(hidden)
            .arg(name, role);
    }
};

// Shown as the user sees it: toolkits differ on the visible state of a control on a page that is
// not selected (GTK keeps it, Qt drops it), so while the window itself is showing a control
// counts as shown only when it is showing too; in a window that is not (minimised), visible
// suffices.
bool shown(AtspiAccessible* control, bool windowShowing)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(control);
    if (!states)
        return false;
    const bool visible = atspi_state_set_contains(states, ATSPI_STATE_VISIBLE);
    const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    g_object_unref(states);
    return visible && (showing || !windowShowing);
}

bool nameMatches(AtspiAccessible* control, const QStringList& names, const Query& q)
{
    const QString separator = QLatin1String(AccessiblePathSeparator);
    return textMatches(nameOf(control), q.name, q.subMatch)
        || (q.isPath && textMatches(names.join(separator), q.name, q.subMatch));
}

// Walks the window once. A caller that gave up does not stop it while the program answers: what
// it learns serves the next lookup.
void buildBelow(AtspiAccessible* parent, int parentIndex, int depth, Tree& tree)
{
    if (depth > MaxDepth)
        return;
    const QList<AtspiAccessible*> children = childrenOf(parent);
    for (AtspiAccessible* child : children) {
        if (tree.nodes.size() >= MaxNodes || (Worker::cancelled() && failedCalls > 0))
            break;
        Node node;
        node.accessible = static_cast<AtspiAccessible*>(g_object_ref(child));
        node.name = nameOf(child);
        node.parent = parentIndex;
        tree.nodes << node;
        Bus::instance().sweepDefaultContext();
        buildBelow(child, tree.nodes.size() - 1, depth + 1, tree);
    }
    unrefAll(children);
}

// Walks the window with its calls in flight together: each answer sends the calls it makes
// possible (a list of children asks for their names and child counts, a count above zero asks for
// the children) before the next answer is read, so that a window costs about two round trips per
// level instead of several per control. Roles are asked only by lookups by role. False when the
// bus connection cannot be used this way.
class TreeWalk
{
public:
    explicit TreeWalk(Tree& tree)
        : m_tree(tree)
        , m_connection(atspi_get_a11y_bus())
        , m_timeoutMs(qMax(CallTimeoutMs, callLimitMs.load()))
    {
    }

    ~TreeWalk()
    {
        for (const Call& call : m_calls)
            drop(call);
        for (const Raw& raw : qAsConst(m_raw))
            if (raw.accessible && !raw.kept)
                g_object_unref(raw.accessible);
    }

    bool run(AtspiAccessible* root)
    {
        const AtspiObject* object = reinterpret_cast<const AtspiObject*>(root);
        if (!m_connection || !object->app || !object->app->bus_name || !object->path)
            return false;
        const QByteArray busName(object->app->bus_name);
        // The program's own connection where the library has one: no hop through the bus.
        m_appName = busName;
        m_appConnection = object->app->bus ? object->app->bus : m_connection;
        // Qt's bridge leaves the bulk properties call unanswered, which would cost a time-out; it
        // does not tell its toolkit's name either.
        const QString toolkit = toolkitOf(busName);
        m_bulk = !s_noBulk.contains(busName) && !toolkit.isEmpty() && toolkit != QLatin1String("Qt");
        m_raw.push_back(Raw { busName, QByteArray(object->path), nullptr, -1, 0 });
        send(0, Call::Children);
        while (!m_calls.empty()) {
            const Call call = m_calls.front();
            m_calls.pop_front();
            receive(call);
            // A caller that gave up stops the walk only where the program does not answer: what
            // it learns otherwise serves the next lookup.
            if (Worker::cancelled() && failedCalls > 0)
                break;
        }
        Bus::instance().sweepDefaultContext();
        emitBelow(0, -1);
        return true;
    }

private:
    struct Raw {
        QByteArray busName;
        QByteArray path;
        AtspiAccessible* accessible;
        int parent;
        int depth;
        QVector<int> children {};
        QString name {};
        bool kept = false;
    };

    struct Call {
        // Properties: the name and child count in one call, where the program offers it.
        enum Kind { Children, Properties, Name };
        DBusPendingCall* pending = nullptr;
        int raw = -1;
        Kind kind = Children;
    };

    void send(int at, Call::Kind kind)
    {
        Call call;
        call.raw = at;
        call.kind = kind;
        const Raw& raw = m_raw.at(at);
        const char* accessibleInterface = "org.a11y.atspi.Accessible";
        const char* property = "Name";
        DBusMessage* message = kind == Call::Children
            ? dbus_message_new_method_call(
                raw.busName.constData(), raw.path.constData(), accessibleInterface, "GetChildren")
            : dbus_message_new_method_call(raw.busName.constData(), raw.path.constData(),
                "org.freedesktop.DBus.Properties", kind == Call::Name ? "Get" : "GetAll");
        if (message && kind == Call::Name)
            dbus_message_append_args(message, DBUS_TYPE_STRING, &accessibleInterface, DBUS_TYPE_STRING,
                &property, DBUS_TYPE_INVALID);
        else if (message && kind == Call::Properties)
            dbus_message_append_args(message, DBUS_TYPE_STRING, &accessibleInterface, DBUS_TYPE_INVALID);
        DBusConnection* connection = raw.busName == m_appName ? m_appConnection : m_connection;
        if (message && !dbus_connection_send_with_reply(connection, message, &call.pending, m_timeoutMs))
            call.pending = nullptr;
        if (message)
            dbus_message_unref(message);
        m_calls.push_back(call);
    }

    static void drop(const Call& call)
    {
        if (!call.pending)
            return;
        dbus_pending_call_cancel(call.pending);
        dbus_pending_call_unref(call.pending);
    }

    void receive(const Call& call)
    {
        DBusMessage* reply = nullptr;
        if (call.pending) {
            dbus_pending_call_block(call.pending);
            reply = dbus_pending_call_steal_reply(call.pending);
            dbus_pending_call_unref(call.pending);
        }
        const int type = reply ? dbus_message_get_type(reply) : DBUS_MESSAGE_TYPE_INVALID;
        if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            DBusMessageIter iter;
            dbus_message_iter_init(reply, &iter);
            switch (call.kind) {
            case Call::Children:
                readChildren(call.raw, &iter);
                break;
            case Call::Properties:
                readProperties(call.raw, &iter);
                break;
            case Call::Name:
                m_raw[call.raw].name = readName(&iter);
                break;
            }
        } else if (call.kind == Call::Properties && type == DBUS_MESSAGE_TYPE_ERROR && !lost(reply)) {
            // A program that offers no bulk properties: asked one by one from here on.
            m_bulk = false;
            send(call.raw, Call::Name);
            send(call.raw, Call::Children);
        } else {
            // Another program that does not answer it: not asked so again.
            if (call.kind == Call::Properties && dbus_message_is_error(reply, DBUS_ERROR_NO_REPLY)
                && s_noBulk.size() < 1024)
                s_noBulk.insert(m_raw.at(call.raw).busName);
            ++failedCalls;
        }
        if (reply)
            dbus_message_unref(reply);
    }

    // The toolkit's name as the program's own object tells it, asked once per program. Asked here
    // rather than through the library, which fails on a program's own object that it reached
    // through the desktop alone.
    QString toolkitOf(const QByteArray& busName)
    {
        auto known = s_toolkits.constFind(busName);
        if (known != s_toolkits.constEnd())
            return known.value();
        QString name;
        DBusMessage* message = dbus_message_new_method_call(
            busName.constData(), ATSPI_DBUS_PATH_ROOT, "org.freedesktop.DBus.Properties", "Get");
        if (message) {
            const char* interface = "org.a11y.atspi.Application";
            const char* property = "ToolkitName";
            dbus_message_append_args(
                message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
            DBusError error;
            dbus_error_init(&error);
            DBusMessage* reply
                = dbus_connection_send_with_reply_and_block(m_appConnection, message, CallTimeoutMs, &error);
            dbus_message_unref(message);
            if (reply) {
                DBusMessageIter iter;
                if (dbus_message_iter_init(reply, &iter))
                    name = readName(&iter);
                dbus_message_unref(reply);
            }
            // A program that did not answer in time may still answer later.
            const bool unanswered = dbus_error_is_set(&error)
                && (dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY)
                    || dbus_error_has_name(&error, DBUS_ERROR_TIMEOUT)
                    || dbus_error_has_name(&error, DBUS_ERROR_DISCONNECTED));
            dbus_error_free(&error);
            if (unanswered)
                return name;
        }
        if (s_toolkits.size() >= 1024)
            s_toolkits.clear();
        s_toolkits.insert(busName, name);
        return name;
    }

    // No answer, as opposed to a refusal.
    static bool lost(DBusMessage* reply)
    {
        return dbus_message_is_error(reply, DBUS_ERROR_NO_REPLY)
            || dbus_message_is_error(reply, DBUS_ERROR_DISCONNECTED)
            || dbus_message_is_error(reply, DBUS_ERROR_TIMEOUT)
            || dbus_message_is_error(reply, DBUS_ERROR_SERVICE_UNKNOWN);
    }

    void readChildren(int at, DBusMessageIter* iter)
    {
        if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY)
            return;
        DBusMessageIter array;
        dbus_message_iter_recurse(iter, &array);
        while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT && m_raw.size() <= MaxNodes) {
            DBusMessageIter item;
            dbus_message_iter_recurse(&array, &item);
            const char* busName = nullptr;
            const char* path = nullptr;
            if (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING) {
                dbus_message_iter_get_basic(&item, &busName);
                dbus_message_iter_next(&item);
                if (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_OBJECT_PATH)
                    dbus_message_iter_get_basic(&item, &path);
            }
            dbus_message_iter_next(&array);
            // The null object stands for a child the program could not give.
            if (!busName || !path || !*busName || std::strcmp(path, "/org/a11y/atspi/null") == 0)
                continue;
            AtspiAccessible* accessible = _atspi_ref_accessible(busName, path);
            if (!accessible)
                continue;
            m_raw.push_back(
                Raw { QByteArray(busName), QByteArray(path), accessible, at, m_raw.at(at).depth + 1 });
            const int child = m_raw.size() - 1;
            m_raw[at].children << child;
            if (m_bulk) {
                send(child, Call::Properties);
            } else {
                send(child, Call::Name);
                if (m_raw.at(child).depth <= MaxDepth)
                    send(child, Call::Children);
            }
        }
    }

    void readProperties(int at, DBusMessageIter* iter)
    {
        if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY)
            return;
        DBusMessageIter dict;
        dbus_message_iter_recurse(iter, &dict);
        // Asked for the children when the count is not told.
        int count = -1;
        for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
            DBusMessageIter entry;
            dbus_message_iter_recurse(&dict, &entry);
            if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
                continue;
            const char* key = nullptr;
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            if (std::strcmp(key, "Name") == 0) {
                m_raw[at].name = readName(&entry);
            } else if (std::strcmp(key, "ChildCount") == 0
                && dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
                DBusMessageIter value;
                dbus_message_iter_recurse(&entry, &value);
                if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_INT32) {
                    dbus_int32_t n = 0;
                    dbus_message_iter_get_basic(&value, &n);
                    count = n;
                }
            }
        }
        if (count != 0 && m_raw.at(at).depth <= MaxDepth)
            send(at, Call::Children);
    }

    static QString readName(DBusMessageIter* iter)
    {
        if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_VARIANT)
            return QString();
        DBusMessageIter value;
        dbus_message_iter_recurse(iter, &value);
        if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING)
            return QString();
        const char* text = nullptr;
        dbus_message_iter_get_basic(&value, &text);
        return QString::fromUtf8(text).trimmed();
    }

    // In tree order, parents before children, as the one-by-one walk gives them.
    void emitBelow(int at, int parentIndex)
    {
        for (int child : qAsConst(m_raw.at(at).children)) {
            if (m_tree.nodes.size() >= MaxNodes)
                return;
            Raw& raw = m_raw[child];
            Node node;
            node.accessible = raw.accessible;
            node.name = raw.name;
            node.parent = parentIndex;
            raw.kept = true;
            m_tree.nodes << node;
            emitBelow(child, m_tree.nodes.size() - 1);
        }
    }

    Tree& m_tree;
    DBusConnection* m_connection;
    DBusConnection* m_appConnection = nullptr;
    QByteArray m_appName;
    int m_timeoutMs;
    bool m_bulk = true;
    QVector<Raw> m_raw;
    std::deque<Call> m_calls;
    // Bus names of programs that leave the bulk call unanswered; the worker's own.
    static QSet<QByteArray> s_noBulk;
    static QHash<QByteArray, QString> s_toolkits;
};

QSet<QByteArray> TreeWalk::s_noBulk;
QHash<QByteArray, QString> TreeWalk::s_toolkits;

Tree buildTree(AtspiAccessible* root)
{
    Tree tree;
    tree.generation = Bus::instance().generation(root);
    tree.age.start();
    failedCalls = 0;
    if (!TreeWalk(tree).run(root))
        buildBelow(root, -1, 0, tree);
    return tree;
}

// Asks `method` of `interface` of every accessible at once, over each program's own connection
// where it has one, and hands each answer (null when none came) to `read`, in order. `append`
// adds the call's arguments, when it has any.
void askAll(const QVector<AtspiAccessible*>& targets, const char* interface, const char* method,
    const std::function<void(DBusMessage*)>& append, const std::function<void(int, DBusMessage*)>& read)
{
    DBusConnection* bus = atspi_get_a11y_bus();
    const int timeoutMs = qMax(CallTimeoutMs, callLimitMs.load());
    QVector<DBusPendingCall*> calls(targets.size(), nullptr);
    for (int i = 0; i < targets.size(); ++i) {
        const AtspiObject* object = reinterpret_cast<const AtspiObject*>(targets.at(i));
        DBusConnection* connection = object->app && object->app->bus ? object->app->bus : bus;
        if (!connection || !object->app || !object->app->bus_name || !object->path)
            continue;
        DBusMessage* message
            = dbus_message_new_method_call(object->app->bus_name, object->path, interface, method);
        if (!message)
            continue;
        if (append)
            append(message);
        if (!dbus_connection_send_with_reply(connection, message, &calls[i], timeoutMs))
            calls[i] = nullptr;
        dbus_message_unref(message);
    }
    for (int i = 0; i < targets.size(); ++i) {
        DBusMessage* reply = nullptr;
        if (calls.at(i)) {
            dbus_pending_call_block(calls.at(i));
            reply = dbus_pending_call_steal_reply(calls.at(i));
            dbus_pending_call_unref(calls.at(i));
        }
        read(i, reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN ? reply : nullptr);
        if (reply)
            dbus_message_unref(reply);
    }
}

// The roles not yet known, asked of the program all together.
void fetchRoles(const Tree& tree)
{
    QVector<int> unknown;
    QVector<AtspiAccessible*> targets;
    for (int i = 0; i < tree.nodes.size(); ++i) {
        if (!tree.nodes.at(i).roleKnown) {
            unknown << i;
            targets << tree.nodes.at(i).accessible;
        }
    }
    askAll(targets, "org.a11y.atspi.Accessible", "GetRole", nullptr, [&](int i, DBusMessage* reply) {
        dbus_uint32_t role = 0;
        if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID))
            return;
        const Node& node = tree.nodes.at(unknown.at(i));
        node.roleId = AtspiRole(role);
        node.role = takeText(atspi_role_get_name(node.roleId));
        node.roleKnown = true;
    });
}

// The remembered controls that match, in tree order, with a new reference each.
QList<AtspiAccessible*> matchTree(const Tree& tree, const Query& q, bool windowShowing)
{
    if (q.byRole)
        fetchRoles(tree);
    QList<AtspiAccessible*> found;
    const QString separator = QLatin1String(AccessiblePathSeparator);
    for (int i = 0; i < tree.nodes.size() && !Worker::cancelled(); ++i) {
        const Node& node = tree.nodes.at(i);
        if (q.byRole && !node.roleKnown) {
            node.role = roleOf(node.accessible);
            node.roleKnown = true;
        }
        if (q.byRole && !textMatches(node.role, q.role, q.subMatch))
            continue;
        if (q.byName) {
            bool matched = textMatches(node.name, q.name, q.subMatch);
            if (!matched && q.isPath) {
                QStringList names;
                for (int at = i; at >= 0; at = tree.nodes.at(at).parent)
                    if (!tree.nodes.at(at).name.isEmpty())
                        names.prepend(tree.nodes.at(at).name);
                matched = textMatches(names.join(separator), q.name, q.subMatch);
            }
            if (!matched)
                continue;
        }
        if (!q.hidden && !shown(node.accessible, windowShowing))
            continue;
        found << static_cast<AtspiAccessible*>(g_object_ref(node.accessible));
    }
    return found;
}

// The controls below one top-level accessible that match, in tree order. With the collection
// interface the program filters by role and state itself in one call; otherwise the tree is
// walked.
QList<AtspiAccessible*> findBelow(AtspiAccessible* root, const Query& q, bool* complete)
{
    *complete = true;
    const bool windowShowing = hasState(root, ATSPI_STATE_SHOWING);
    QList<AtspiAccessible*> found;
    auto keep = [&](AtspiAccessible* control, const QStringList& names) {
        if (q.byRole && !textMatches(roleOf(control), q.role, q.subMatch))
            return;
        if (q.byName && !nameMatches(control, names, q))
            return;
        if (!q.hidden && !shown(control, windowShowing))
            return;
        found << static_cast<AtspiAccessible*>(g_object_ref(control));
    };
    // The collection filters exact roles only, and gives no path of names.
    AtspiCollection* collection
        = (q.byRole && !q.subMatch && !q.isPath) ? atspi_accessible_get_collection_iface(root) : nullptr;
    if (collection) {
        GArray* roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
        for (int r = ATSPI_ROLE_INVALID + 1; r < ATSPI_ROLE_LAST_DEFINED; ++r) {
            const QString name = takeText(atspi_role_get_name(AtspiRole(r)));
            if (name == q.role.trimmed()) {
                const AtspiRole role = AtspiRole(r);
                g_array_append_val(roles, role);
            }
        }
        GArray* states = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
        if (!q.hidden) {
            const AtspiStateType visible = ATSPI_STATE_VISIBLE;
            g_array_append_val(states, visible);
        }
        AtspiStateSet* stateSet = atspi_state_set_new(states);
        AtspiMatchRule* rule
            = atspi_match_rule_new(stateSet, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                roles, ATSPI_Collection_MATCH_ANY, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
        GError* error = nullptr;
        GArray* matches = roles->len ? atspi_collection_get_matches(
                              collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 0, TRUE, &error)
                                     : g_array_new(FALSE, FALSE, sizeof(AtspiAccessible*));
        Bus::instance().sweepDefaultContext();
        g_object_unref(rule);
        g_object_unref(stateSet);
        g_array_free(states, TRUE);
        g_array_free(roles, TRUE);
        g_object_unref(collection);
        if (!error && matches) {
            for (guint i = 0; i < matches->len; ++i) {
                AtspiAccessible* control = g_array_index(matches, AtspiAccessible*, i);
                if (!Worker::cancelled())
                    keep(control, {});
                g_object_unref(control);
            }
            g_array_free(matches, TRUE);
            return found;
        }
        drop(error);
        if (matches)
            g_array_free(matches, TRUE);
    }
    Bus& bus = Bus::instance();
    const Tree* known = bus.tree(root);
    if (known) {
        found = matchTree(*known, q, windowShowing);
        // A change may have gone by without its event, or ahead of it: a miss asks the program
        // again, unless what is remembered is just new.
        if (!found.isEmpty() || known->age.elapsed() < MissRecheckMs || Worker::cancelled())
            return found;
        bus.forgetTree(root);
    }
    Tree fresh = buildTree(root);
    // Half a tree is no answer.
    if (failedCalls > 0 || fresh.nodes.size() >= MaxNodes) {
        for (const Node& node : qAsConst(fresh.nodes))
            g_object_unref(node.accessible);
        *complete = false;
        return found;
    }
    found = matchTree(fresh, q, windowShowing);
    bus.remember(root, fresh);
    return found;
}

} // namespace

int AccessibilityCallLimit()
{
    return callLimitMs.load();
}

void SetAccessibilityCallLimit(int ms)
{
    callLimitMs.store(ms > 0 ? ms : DefaultAccessibilityCallLimitMs);
}

bool AccessibilityAvailable()
{
    return onBus<bool>("bus", false, [](Bus&) { return true; });
}

QList<HWND> AccessibleControls(HWND topLevel, const Nortavex::Target* target)
{
    if (!target || !topLevel)
        return {};
    Query q;
    const int by = target->matchBy();
    q.byName = by & Nortavex::Target::MatchChildTitle;
    q.byRole = by & Nortavex::Target::MatchChildClass;
    q.subMatch = target->subMatch();
    q.hidden = target->matchHidden();
    q.role = target->childClassName().trimmed();
    const QString separator = QLatin1String(AccessiblePathSeparator);
    QStringList parts = target->childName().split(separator.trimmed());
    for (QString& part : parts)
        part = part.trimmed();
    q.isPath = parts.size() > 1;
    q.name = q.isPath ? parts.join(separator) : target->childName().trimmed();
    DWORD pid = 0;
    GetWindowThreadProcessId(topLevel, &pid);
    const QString title = GetWindowText(topLevel);
    return onBus<QList<HWND>>("control lookup", {}, [=](Bus& bus) {
        QList<HWND> found;
        const QList<AtspiAccessible*> roots = windowRoots(pid, title);
        for (AtspiAccessible* root : roots) {
            bool complete = false;
            const QList<AtspiAccessible*> controls = findBelow(root, q, &complete);
            for (AtspiAccessible* control : qAsConst(controls))
                found << bus.handleFor(control, topLevel, pid);
            unrefAll(controls);
        }
        unrefAll(roots);
        return found;
    });
}

QList<HWND> AccessibleDescendants(HWND parent)
{
    DWORD pid = 0;
    QString title;
    if (!IsAccessibleHandle(parent)) {
        GetWindowThreadProcessId(parent, &pid);
        title = GetWindowText(parent);
    }
    return onBus<QList<HWND>>("control list", {}, [=](Bus& bus) {
        QList<AtspiAccessible*> roots;
        HWND topLevel = parent;
        DWORD owner = pid;
        if (IsAccessibleHandle(parent)) {
            if (AtspiAccessible* accessible = accessibleOf(bus, parent))
                roots << static_cast<AtspiAccessible*>(g_object_ref(accessible));
            topLevel = bus.entry(parent).topLevel;
            owner = bus.entry(parent).pid;
        } else {
            roots = windowRoots(pid, title);
        }
        QList<HWND> found;
        for (AtspiAccessible* root : roots) {
            // The remembered controls, or one walk that the next lookup below the root can use.
            if (const Tree* known = bus.tree(root)) {
                for (const Node& node : known->nodes)
                    found << bus.handleFor(node.accessible, topLevel, owner);
                continue;
            }
            Tree fresh = buildTree(root);
            for (const Node& node : qAsConst(fresh.nodes))
                found << bus.handleFor(node.accessible, topLevel, owner);
            if (failedCalls == 0 && fresh.nodes.size() < MaxNodes) {
                bus.remember(root, fresh);
            } else {
                for (const Node& node : qAsConst(fresh.nodes))
                    g_object_unref(node.accessible);
            }
        }
        unrefAll(roots);
        return found;
    });
}

QString AccessiblePath(HWND control)
{
    return onBus<QString>("control path", QString(), [=](Bus& bus) {
        AtspiAccessible* accessible = accessibleOf(bus, control);
        if (!accessible)
            return QString();
        // Up to, not including, the top-level accessible: the one whose parent is the application.
        QStringList names;
        AtspiAccessible* current = static_cast<AtspiAccessible*>(g_object_ref(accessible));
        for (int depth = 0; current && depth <= MaxDepth; ++depth) {
            GError* error = nullptr;
            AtspiAccessible* parent = atspi_accessible_get_parent(current, &error);
            drop(error);
            if (!parent || atspi_accessible_get_role(parent, nullptr) == ATSPI_ROLE_APPLICATION) {
                if (parent)
                    g_object_unref(parent);
                break;
            }
            const QString name = nameOf(current);
            if (!name.isEmpty())
                names.prepend(name);
            g_object_unref(current);
            current = parent;
        }
        if (current)
            g_object_unref(current);
        return names.join(QLatin1String(AccessiblePathSeparator));
    });
}

HWND AccessibleTopLevel(HWND control)
{
    return onBus<HWND>("control window", 0, [=](Bus& bus) { return bus.entry(control).topLevel; });
}

HWND AccessibleCommandAt(HWND window, POINT screen)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (!pid)
        return 0;
    // The program's main window: the managed one its controls are found under again later.
    HWND topLevel = 0;
    for (HWND candidate : TopLevelWindows(false)) {
        DWORD candidatePid = 0;
        GetWindowThreadProcessId(candidate, &candidatePid);
        if (candidatePid == pid && (!topLevel || candidate == window))
            topLevel = candidate;
    }
    return onBus<HWND>("command lookup", 0, [=](Bus& bus) -> HWND {
        AtspiAccessible* app = applicationOf(pid);
        if (!app)
            return 0;
        // Popup menus may hang below their menu or stand beside the main window: the whole
        // program, walked afresh (menus open and close without their parents changing), its
        // commands' states and places asked all together.
        const Tree tree = buildTree(app);
        g_object_unref(app);
        fetchRoles(tree);
        QVector<AtspiAccessible*> commands;
        for (const Node& node : tree.nodes)
            if (node.roleKnown && commandRole(node.roleId))
                commands << node.accessible;
        QVector<AtspiAccessible*> shown;
        askAll(commands, "org.a11y.atspi.Accessible", "GetState", nullptr, [&](int i, DBusMessage* reply) {
            DBusMessageIter iter;
            if (!reply || !dbus_message_iter_init(reply, &iter)
                || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY)
                return;
            DBusMessageIter words;
            dbus_message_iter_recurse(&iter, &words);
            // The states as bits of two 32-bit words.
            for (int word = 0; dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32;
                 ++word, dbus_message_iter_next(&words)) {
                dbus_uint32_t bits = 0;
                dbus_message_iter_get_basic(&words, &bits);
                if (word == ATSPI_STATE_SHOWING / 32 && (bits >> (ATSPI_STATE_SHOWING % 32) & 1u))
                    shown << commands.at(i);
            }
        });
        AtspiAccessible* best = nullptr;
        const dbus_uint32_t screenCoordinates = ATSPI_COORD_TYPE_SCREEN;
        askAll(
            shown, "org.a11y.atspi.Component", "GetExtents",
            [&](DBusMessage* message) {
                dbus_message_append_args(message, DBUS_TYPE_UINT32, &screenCoordinates, DBUS_TYPE_INVALID);
            },
            [&](int i, DBusMessage* reply) {
                DBusMessageIter iter;
                if (!reply || !dbus_message_iter_init(reply, &iter)
                    || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT)
                    return;
                DBusMessageIter fields;
                dbus_message_iter_recurse(&iter, &fields);
                dbus_int32_t rect[4] = { 0, 0, 0, 0 };
                for (int k = 0; k < 4 && dbus_message_iter_get_arg_type(&fields) == DBUS_TYPE_INT32;
                     ++k, dbus_message_iter_next(&fields))
                    dbus_message_iter_get_basic(&fields, &rect[k]);
                // The last in tree order wins: a popup's item over what lies under it.
                if (screen.x >= rect[0] && screen.x < rect[0] + rect[2] && screen.y >= rect[1]
                    && screen.y < rect[1] + rect[3])
                    best = shown.at(i);
            });
        const HWND handle = best ? bus.handleFor(best, topLevel, pid) : 0;
        for (const Node& node : tree.nodes)
            g_object_unref(node.accessible);
        return handle;
    });
}

namespace AccessibleWindow
{

bool alive(HWND hwnd)
{
    return onBus<bool>("control check", false, [=](Bus& bus) { return accessibleOf(bus, hwnd) != nullptr; });
}

bool showing(HWND hwnd)
{
    return onBus<bool>("control check", false, [=](Bus& bus) {
        AtspiAccessible* accessible = accessibleOf(bus, hwnd);
        return accessible && hasState(accessible, ATSPI_STATE_SHOWING);
    });
}

QString text(HWND hwnd)
{
    return onBus<QString>("control text", QString(), [=](Bus& bus) {
        AtspiAccessible* accessible = accessibleOf(bus, hwnd);
        return accessible ? textOf(accessible) : QString();
    });
}

bool setText(HWND hwnd, const QString& text)
{
    return onBus<bool>("control text", false, [=](Bus& bus) {
        AtspiAccessible* accessible = accessibleOf(bus, hwnd);
        return accessible && setEditableText(accessible, text);
    });
}

QString role(HWND hwnd)
{
    return onBus<QString>("control role", QString(), [=](Bus& bus) {
        AtspiAccessible* accessible = accessibleOf(bus, hwnd);
        return accessible ? roleOf(accessible) : QString();
    });
}

DWORD processId(HWND hwnd)
{
    return onBus<DWORD>("control process", 0, [=](Bus& bus) -> DWORD {
        AtspiAccessible* accessible = accessibleOf(bus, hwnd);
        if (!accessible)
            return 0;
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(accessible, &error);
        const bool failed = error != nullptr;
        drop(error);
        return failed ? 0 : DWORD(pid);
    });
}

bool deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (result)
        *result = 0;
    using Answer = std::pair<bool, LRESULT>;
    const Answer answer = onBus<Answer>("control message", Answer { false, 0 }, [=](Bus& bus) -> Answer {
        AtspiAccessible* accessible = accessibleOf(bus, hwnd);
        if (!accessible)
            return { false, 0 };
        switch (msg) {
        case BM_GETCHECK: {
            AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
            if (!states)
                return { false, 0 };
            LRESULT check = 0;
            if (atspi_state_set_contains(states, ATSPI_STATE_INDETERMINATE))
                check = 2;
            else if (atspi_state_set_contains(states, ATSPI_STATE_CHECKED))
                check = 1;
            g_object_unref(states);
            return { true, check };
        }
        case BM_CLICK:
        case WM_COMMAND:
            return { postDefaultAction(accessible), 0 };
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: {
            // No lParam is taken as a pointer: the length is the answer.
            const QString value = textOf(accessible);
            return { true,
                msg == WM_GETTEXT ? LRESULT(qMin<qintptr>(value.size(), qMax<qintptr>(0, wParam - 1)))
                                  : LRESULT(value.size()) };
        }
        case WM_SETTEXT:
            // No lParam is a pointer here: only the null text, which empties the control, can be
            // sent; texts go through SetWindowText.
            return { lParam == 0 && setEditableText(accessible, QString()), 0 };
        default:
            return { false, 0 };
        }
    });
    if (result)
        *result = answer.second;
    return answer.first;
}

} // namespace AccessibleWindow
