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
#include <QRecursiveMutex>

#include <functional>

// Xlib's macros last: Qt's headers must not see them.
#include "desktopconnection.h"
#include <X11/Xatom.h>

namespace
{

// Every call on the bus waits at most this long for a program's answer.
constexpr int CallTimeoutMs = 500;
// A missing bus is looked for again after this long, not on every call.
constexpr qint64 RetryMs = 5000;
// A runaway tree (a browser's page) is not walked further than this.
constexpr int MaxNodes = 20000;
constexpr int MaxDepth = 64;
// Handles kept before dead controls are dropped from the table.
constexpr int TableSweepSize = 1024;

const char* const DefaultActions[] = { "click", "press", "activate", "toggle" };

struct Entry {
    AtspiAccessible* accessible = nullptr;
    HWND topLevel = 0;
};

class Bus
{
public:
    static Bus& instance()
    {
        static Bus bus;
        return bus;
    }

    QRecursiveMutex mutex;

    // Call with the lock held.
    bool ready()
    {
        if (m_ready) {
            // The bus's messages are dispatched here only, under the lock, so that no other
            // thread's event loop touches the library's state.
            while (g_main_context_iteration(m_context, FALSE)) { }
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
        // Once only: the library cannot be initialised a second time.
        const int initialised = atspi_init();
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
        m_context = g_main_context_new();
        atspi_set_main_context(m_context);
        // The library's cache stays on: the programs' change events keep it current, and its
        // handlers of those events must not have to ask the bus themselves.
        if (m_failed)
            qCInfo(lcDesktop) << "Accessibility / accessibility bus found";
        m_failed = false;
        m_ready = true;
        return true;
    }

    HWND handleFor(AtspiAccessible* accessible, HWND topLevel)
    {
        auto it = m_handles.constFind(accessible);
        if (it != m_handles.constEnd()) {
            // The window it was first found in stays its window.
            if (topLevel && !m_entries.value(it.value()).topLevel)
                m_entries[it.value()].topLevel = topLevel;
            return it.value();
        }
        if (m_entries.size() >= TableSweepSize)
            sweep();
        const HWND handle = AccessibleHandleBit | (m_next++ & 0x1FFFFFFFu);
        g_object_ref(accessible);
        m_entries.insert(handle, Entry { accessible, topLevel });
        m_handles.insert(accessible, handle);
        return handle;
    }

    Entry entry(HWND handle) const { return m_entries.value(handle); }

private:
    Bus() = default;

    // Drops the controls that are gone.
    void sweep()
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            AtspiStateSet* states = atspi_accessible_get_state_set(it->accessible);
            const bool gone = !states || atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
            if (states)
                g_object_unref(states);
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
    GMainContext* m_context = nullptr;
    QHash<HWND, Entry> m_entries;
    QHash<AtspiAccessible*, HWND> m_handles;
    quint32 m_next = 1;
};

#define BUS_LOCK(fail)                                                                                       \
    Bus& bus = Bus::instance();                                                                              \
    QMutexLocker busLocker(&bus.mutex);                                                                      \
    if (!bus.ready())                                                                                        \
        return fail;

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

QString nameOf(AtspiAccessible* accessible)
{
    GError* error = nullptr;
    const QString name = takeText(atspi_accessible_get_name(accessible, &error));
    drop(error);
    return name;
}

QString roleOf(AtspiAccessible* accessible)
{
    GError* error = nullptr;
    const QString role = takeText(atspi_accessible_get_role_name(accessible, &error));
    drop(error);
    return role;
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
    if (error) {
        drop(error);
        return children;
    }
    for (int i = 0; i < count && i < MaxNodes; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(parent, i, &error);
        if (error) {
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

// Depth-first, parents before children; the visitor gets each control with its path of names.
// It returns false to stop the walk.
using Visitor = std::function<bool(AtspiAccessible*, const QStringList& path)>;

bool walk(AtspiAccessible* parent, QStringList& path, int depth, int& budget, const Visitor& visit)
{
    if (depth > MaxDepth)
        return true;
    const QList<AtspiAccessible*> children = childrenOf(parent);
    bool go = true;
    for (AtspiAccessible* child : children) {
        if (!go || --budget < 0) {
            go = false;
            break;
        }
        const QString name = nameOf(child);
        if (!name.isEmpty())
            path << name;
        go = visit(child, path) && walk(child, path, depth + 1, budget, visit);
        if (!name.isEmpty())
            path.removeLast();
    }
    unrefAll(children);
    return go;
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
        if (!found && !error && appPid == pid)
            found = static_cast<AtspiAccessible*>(g_object_ref(app));
    }
    unrefAll(apps);
    g_object_unref(desktop);
    return found;
}

// The top-level accessibles of the program that stand for the X window: those named like its
// title, or the only one there is.
QList<AtspiAccessible*> windowRoots(HWND topLevel)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(topLevel, &pid);
    AtspiAccessible* app = applicationOf(pid);
    if (!app)
        return {};
    const QString title = GetWindowText(topLevel);
    QList<AtspiAccessible*> windows = childrenOf(app);
    g_object_unref(app);
    QList<AtspiAccessible*> roots;
    for (AtspiAccessible* window : windows) {
        if (nameOf(window) == title)
            roots << static_cast<AtspiAccessible*>(g_object_ref(window));
    }
    if (roots.isEmpty() && windows.size() == 1)
        roots << static_cast<AtspiAccessible*>(g_object_ref(windows.first()));
    unrefAll(windows);
    return roots;
}

AtspiAccessible* accessibleOf(Bus& bus, HWND hwnd)
{
    AtspiAccessible* accessible = bus.entry(hwnd).accessible;
    return accessible && !isDefunct(accessible) ? accessible : nullptr;
}

bool textMatches(const QString& value, const QString& wanted, bool subMatch)
{
    return subMatch ? value.contains(wanted, Qt::CaseInsensitive) : value == wanted;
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

bool runDefaultAction(AtspiAccessible* accessible)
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
    bool done = false;
    if (chosen >= 0) {
        done = atspi_action_do_action(action, chosen, &error);
        if (error)
            done = false;
    }
    drop(error);
    g_object_unref(action);
    return done;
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

} // namespace

bool AccessibilityAvailable()
{
    BUS_LOCK(false)
    return true;
}

QList<HWND> AccessibleControls(HWND topLevel, const Nortavex::Target* target)
{
    if (!target || !topLevel)
        return {};
    BUS_LOCK({})
    const int by = target->matchBy();
    const bool byName = by & Nortavex::Target::MatchChildTitle;
    const bool byRole = by & Nortavex::Target::MatchChildClass;
    const QString separator = QLatin1String(AccessiblePathSeparator);
    QList<HWND> found;
    const QList<AtspiAccessible*> roots = windowRoots(topLevel);
    for (AtspiAccessible* root : roots) {
        QStringList path;
        int budget = MaxNodes;
        walk(root, path, 0, budget, [&](AtspiAccessible* control, const QStringList& names) {
            if (byRole && !textMatches(roleOf(control), target->childClassName(), target->subMatch()))
                return true;
            if (byName) {
                const QString name = nameOf(control);
                if (!textMatches(name, target->childName(), target->subMatch())
                    && !(target->childName().contains(separator)
                        && textMatches(names.join(separator), target->childName(), target->subMatch())))
                    return true;
            }
            if (!target->matchHidden() && !hasState(control, ATSPI_STATE_VISIBLE))
                return true;
            found << bus.handleFor(control, topLevel);
            return true;
        });
    }
    unrefAll(roots);
    return found;
}

QList<HWND> AccessibleDescendants(HWND parent)
{
    BUS_LOCK({})
    QList<AtspiAccessible*> roots;
    HWND topLevel = parent;
    if (IsAccessibleHandle(parent)) {
        if (AtspiAccessible* accessible = accessibleOf(bus, parent))
            roots << static_cast<AtspiAccessible*>(g_object_ref(accessible));
        topLevel = bus.entry(parent).topLevel;
    } else {
        roots = windowRoots(parent);
    }
    QList<HWND> found;
    for (AtspiAccessible* root : roots) {
        QStringList path;
        int budget = MaxNodes;
        walk(root, path, 0, budget, [&](AtspiAccessible* control, const QStringList&) {
            found << bus.handleFor(control, topLevel);
            return true;
        });
    }
    unrefAll(roots);
    return found;
}

QString AccessiblePath(HWND control)
{
    BUS_LOCK(QString())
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
}

HWND AccessibleTopLevel(HWND control)
{
    BUS_LOCK(0)
    return bus.entry(control).topLevel;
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
    BUS_LOCK(0)
    AtspiAccessible* app = applicationOf(pid);
    if (!app)
        return 0;
    AtspiAccessible* best = nullptr;
    QStringList path;
    int budget = MaxNodes;
    // Popup menus may hang below their menu or stand beside the main window: the whole program.
    walk(app, path, 0, budget, [&](AtspiAccessible* control, const QStringList&) {
        if (!commandRole(atspi_accessible_get_role(control, nullptr))
            || !hasState(control, ATSPI_STATE_SHOWING))
            return true;
        AtspiComponent* component = atspi_accessible_get_component_iface(control);
        if (!component)
            return true;
        GError* error = nullptr;
        AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
        g_object_unref(component);
        const bool inside = !error && rect && screen.x >= rect->x && screen.x < rect->x + rect->width
            && screen.y >= rect->y && screen.y < rect->y + rect->height;
        drop(error);
        g_free(rect);
        if (inside) {
            if (best)
                g_object_unref(best);
            best = static_cast<AtspiAccessible*>(g_object_ref(control));
        }
        return true;
    });
    g_object_unref(app);
    if (!best)
        return 0;
    const HWND handle = bus.handleFor(best, topLevel);
    g_object_unref(best);
    return handle;
}

namespace AccessibleWindow
{

bool alive(HWND hwnd)
{
    BUS_LOCK(false)
    return accessibleOf(bus, hwnd) != nullptr;
}

bool showing(HWND hwnd)
{
    BUS_LOCK(false)
    AtspiAccessible* accessible = accessibleOf(bus, hwnd);
    return accessible && hasState(accessible, ATSPI_STATE_SHOWING);
}

QString text(HWND hwnd)
{
    BUS_LOCK(QString())
    AtspiAccessible* accessible = accessibleOf(bus, hwnd);
    return accessible ? textOf(accessible) : QString();
}

bool setText(HWND hwnd, const QString& text)
{
    BUS_LOCK(false)
    AtspiAccessible* accessible = accessibleOf(bus, hwnd);
    return accessible && setEditableText(accessible, text);
}

QString role(HWND hwnd)
{
    BUS_LOCK(QString())
    AtspiAccessible* accessible = accessibleOf(bus, hwnd);
    return accessible ? roleOf(accessible) : QString();
}

DWORD processId(HWND hwnd)
{
    BUS_LOCK(0)
    AtspiAccessible* accessible = accessibleOf(bus, hwnd);
    if (!accessible)
        return 0;
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(accessible, &error);
    const bool failed = error != nullptr;
    drop(error);
    return failed ? 0 : DWORD(pid);
}

bool deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (result)
        *result = 0;
    BUS_LOCK(false)
    AtspiAccessible* accessible = accessibleOf(bus, hwnd);
    if (!accessible)
        return false;
    switch (msg) {
    case BM_GETCHECK: {
        AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
        if (!states)
            return false;
        LRESULT check = 0;
        if (atspi_state_set_contains(states, ATSPI_STATE_INDETERMINATE))
            check = 2;
        else if (atspi_state_set_contains(states, ATSPI_STATE_CHECKED))
            check = 1;
        g_object_unref(states);
        if (result)
            *result = check;
        return true;
    }
    case BM_CLICK:
    case WM_COMMAND:
        return runDefaultAction(accessible);
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        // No lParam is taken as a pointer: the length is the answer.
        const QString value = textOf(accessible);
        if (result)
            *result = msg == WM_GETTEXT ? LRESULT(qMin<qintptr>(value.size(), qMax<qintptr>(0, wParam - 1)))
                                        : LRESULT(value.size());
        return true;
    }
    case WM_SETTEXT:
        // No lParam is a pointer here: only the null text, which empties the control, can be
        // sent; texts go through SetWindowText.
        return lParam == 0 && setEditableText(accessible, QString());
    default:
        return false;
    }
}

} // namespace AccessibleWindow
