#pragma once

// The connection to the accessibility bus, the table of control handles and what is remembered of
// programs' windows until they report a change. Used on the worker thread only.
#include <atspi/atspi.h>

#include "accessibilityconnections.h"
#include "accessibilityworker.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <signal.h>

namespace Accessibility
{

// A missing bus is looked for again after this long, not on every call.
constexpr qint64 RetryMs = 5000;
// Handles kept before dead controls are first dropped from the table.
constexpr int TableSweepSize = 1024;

struct Entry {
    AtspiAccessible* accessible = nullptr;
    HWND topLevel = 0;
    DWORD pid = 0;
};

inline bool processGone(DWORD pid)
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
    // No control of its own (GTK 4: the label of a button, a tooltip): matched by nothing.
    bool part = false;
    bool tooltip = false;
    // Holds a control of the same name (GTK 4: a list row, a menu button): matched by nothing,
    // its controls are.
    bool wrapper = false;
};

struct Tree {
    QVector<Node> nodes;
    QHash<AtspiAccessible*, int> index;
    quint64 generation = 0;
    QElapsedTimer age;
};

struct Roots {
    QList<AtspiAccessible*> roots;
    quint64 generation = 0;
    AtspiAccessible* app = nullptr;
};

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
            ownKnown();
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
    // main context, which the GUI thread's Qt loop runs (see accessibilityconnections.h): they are
    // moved to the worker's as soon as they appear. What is left of the library's there (a
    // connection of a program not met yet) is removed; its calls read their answers themselves.
    // Called with remove false when a job starts: what appeared between jobs is another thread's.
    void sweepDefaultContext(bool remove = true)
    {
        // Before the library runs, whatever is there is another's.
        remove = remove && m_started;
        GMainContext* shared = g_main_context_default();
        // The newest id so far: sources come and go (each call's time-out), leaving gaps of any
        // length. A far time-out that is gone again before it could fire.
        GSource* marker = g_timeout_source_new_seconds(3600);
        const guint newest = g_source_attach(marker, shared);
        g_source_destroy(marker);
        g_source_unref(marker);
        for (guint id = m_scanned + 1; id < newest; ++id) {
            GSource* source = g_main_context_find_source_by_id(shared, id);
            if (!source || !remove || !fromBusLibrary(source))
                continue;
            // A program's connection just opened: moved with all of its sources.
            ownKnown();
            if (g_main_context_find_source_by_id(shared, id) == source)
                g_source_destroy(source);
        }
        m_scanned = qMax(m_scanned, newest);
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

    void forgetRoots(DWORD pid, const QString& title)
    {
        auto it = m_roots.find(qMakePair(pid, title));
        if (it != m_roots.end())
            dropRoots(it);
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
                    own(source);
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

    // Programs coming and going on the desktop (and any change not tied to a program).
    quint64 desktopGeneration() const { return m_allGeneration; }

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
                own(it->accessible);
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
    static QString busAddress();
    static bool answers(const QString& address);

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

// Runs fn on the worker thread with the bus ready; fail when it is not, or when fn does not
// finish within the call limit.
template <class R>
R onBus(const char* what, const R& fail, std::function<R(Bus&)> fn, bool finishStarted = false)
{
    return Worker::instance().run<R>(
        what, fail,
        [fail, fn = std::move(fn)]() -> R {
            Bus& bus = Bus::instance();
            return bus.ready() ? fn(bus) : fail;
        },
        finishStarted);
}

} // namespace Accessibility
