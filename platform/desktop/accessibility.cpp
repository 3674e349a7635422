// Lookups of controls inside programs' windows, and the window calls on their handles, over the
// accessibility bus. Compiled without the shared precompiled Qt headers: glib's headers use names
// that Qt's keywords would replace.
#include <atspi/atspi.h>

#include "desktop/accessibility.h"

#include "accessibilitybus.h"
#include "accessibilitycalls.h"
#include "accessibilityconnections.h"
#include "accessibilityrules.h"
#include "accessibilitysilence.h"
#include "accessibilitywalk.h"

#include "desktop/windowmessages.h"
#include "shared/target.h"

#include <QFile>
#include <QMultiHash>

#include <unistd.h>

using namespace Accessibility;

namespace
{

// A lookup that finds nothing in a remembered window older than this walks it again: a change
// may have come before its event.
constexpr qint64 MissRecheckMs = 0;
// A window not yet on the bus is looked for again after this long.
constexpr int RecheckMs = 25;

// A program started within this long may not be on the bus yet.
constexpr qint64 RecentStartMs = 10000;

struct ProcessStart {
    quint64 ticks = 0; // since boot: tells a pid's programs apart
    bool recent = true;
};

ProcessStart processStart(DWORD pid)
{
    ProcessStart start;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!pid || !stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return start;
    const QByteArray line = stat.read(1024);
    // The fields after the command name, which may hold spaces and parentheses: the start time
    // is the 22nd field of the line, the 20th after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    const long hz = sysconf(_SC_CLK_TCK);
    if (fields.size() < 20 || hz <= 0 || up <= 0)
        return start;
    start.ticks = fields.at(19).toULongLong();
    start.recent = (up - double(start.ticks) / double(hz)) * 1000.0 < double(RecentStartMs);
    return start;
}

// Windows of programs that stayed off the bus for a whole lookup (by pid, start and title), with
// the desktop's list of programs as it was then: not looked for again until that list changes.
struct Unpublished {
    quint64 ticks = 0;
    QString title;
    quint64 desktop = 0;
};

QMultiHash<DWORD, Unpublished>& unpublished()
{
    static auto* programs = new QMultiHash<DWORD, Unpublished>;
    return *programs;
}

const Unpublished* findUnpublished(DWORD pid, quint64 ticks, const QString& title)
{
    for (auto it = unpublished().constFind(pid); it != unpublished().constEnd() && it.key() == pid; ++it)
        if (it->ticks == ticks && it->title == title)
            return &it.value();
    return nullptr;
}

void rememberUnpublished(DWORD pid, quint64 ticks, const QString& title, quint64 desktop)
{
    QMultiHash<DWORD, Unpublished>& known = unpublished();
    for (auto it = known.find(pid); it != known.end() && it.key() == pid; ++it) {
        if (it->ticks == ticks && it->title == title) {
            it->desktop = desktop;
            return;
        }
    }
    if (known.size() >= 1024)
        known.clear();
    known.insert(pid, Unpublished { ticks, title, desktop });
}

// Waits on the worker, taking the bus's events meanwhile (a program's registration among them).
void pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !Worker::cancelled()) {
        while (g_main_context_iteration(Worker::instance().context(), FALSE)) { }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Bus::instance().sweepDefaultContext();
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

// A control that matched by name and role, and the one whose shown state decides for it.
struct Candidate {
    AtspiAccessible* accessible;
    AtspiAccessible* judge;
};

// The candidates shown as the user sees them, with a new reference each; their states (and, for
// GTK 4, their places) asked all together. A menu command found by its path is judged by its
// menu's entry in the window (the menu bar's "File"), shown while its menu is closed: a menu path
// is how a target names a menu command, which runs without its menu being open.
QList<AtspiAccessible*> keepShown(
    const QVector<Candidate>& candidates, const Query& q, bool windowShowing, bool gtk4)
{
    QList<AtspiAccessible*> found;
    if (Worker::cancelled())
        return found;
    QVector<AtspiAccessible*> judges;
    for (const Candidate& candidate : candidates)
        judges << candidate.judge;
    QVector<quint64> states;
    QVector<bool> placed;
    if (!q.hidden) {
        states = statesOf(judges);
        if (gtk4 && windowShowing)
            placed = placedOf(judges);
    }
    for (int i = 0; i < candidates.size(); ++i) {
        if (!q.hidden && !shownFrom(states.at(i), windowShowing, gtk4, placed.value(i)))
            continue;
        found << static_cast<AtspiAccessible*>(g_object_ref(candidates.at(i).accessible));
    }
    return found;
}

// The menu entry in the window above a menu item: the outermost of its menu ancestors; -1 when it
// is in no menu.
int menuEntry(const Tree& tree, int at)
{
    int entry = -1;
    for (int up = tree.nodes.at(at).parent; up >= 0 && menuRole(tree.nodes.at(up).roleId);
         up = tree.nodes.at(up).parent)
        entry = up;
    return entry;
}

// The remembered controls that match, in tree order, with a new reference each.
QList<AtspiAccessible*> matchTree(const Tree& tree, const Query& q, bool windowShowing, bool gtk4)
{
    if (q.byRole)
        fetchRoles(tree);
    QVector<int> matched;
    const QString separator = QLatin1String(AccessiblePathSeparator);
    for (int i = 0; i < tree.nodes.size() && !Worker::cancelled(); ++i) {
        const Node& node = tree.nodes.at(i);
        if (node.part || node.tooltip || node.wrapper)
            continue;
        // A role not told (a program not answering) matches nothing.
        if (q.byRole && (!node.roleKnown || !textMatches(node.role, q.role, q.subMatch)))
            continue;
        if (q.byName) {
            bool named = textMatches(node.name, q.name, q.subMatch);
            if (!named && q.isPath) {
                QStringList names;
                for (int at = i; at >= 0; at = tree.nodes.at(at).parent)
                    if (!tree.nodes.at(at).name.isEmpty())
                        names.prepend(tree.nodes.at(at).name);
                named = textMatches(names.join(separator), q.name, q.subMatch);
            }
            if (!named)
                continue;
        }
        matched << i;
    }
    QVector<Candidate> candidates;
    if (q.isPath && !q.hidden) {
        // The menus above the matches, and the matches themselves, by role.
        QVector<int> withMenus = matched;
        for (int i : qAsConst(matched))
            for (int up = tree.nodes.at(i).parent; up >= 0; up = tree.nodes.at(up).parent)
                withMenus << up;
        fetchRoles(tree, withMenus);
    }
    for (int i : qAsConst(matched)) {
        const Node& node = tree.nodes.at(i);
        Candidate candidate { node.accessible, node.accessible };
        if (q.isPath && !q.hidden && menuRole(node.roleId)) {
            const int entry = menuEntry(tree, i);
            if (entry >= 0)
                candidate.judge = tree.nodes.at(entry).accessible;
        }
        candidates << candidate;
    }
    return keepShown(candidates, q, windowShowing, gtk4);
}

// The controls below one top-level accessible that match, in tree order. With the collection
// interface the program filters by role (and visible state) itself in one call; otherwise the tree
// is walked.
QList<AtspiAccessible*> findBelow(AtspiAccessible* root, const Query& q, bool* complete)
{
    *complete = true;
    own(root);
    const bool windowShowing = hasState(root, ATSPI_STATE_SHOWING);
    const bool gtk4 = toolkitOf(root).gtk4();
    QList<AtspiAccessible*> found;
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
            // The program matched the role: only the names and shown states are left to ask, of
            // all the matches at once.
            QVector<AtspiAccessible*> controls;
            for (guint i = 0; i < matches->len; ++i)
                controls << g_array_index(matches, AtspiAccessible*, i);
            g_array_free(matches, TRUE);
            matches = nullptr;
            QVector<Candidate> candidates;
            const QVector<QString> names = q.byName ? propertyOf(controls, "Name") : QVector<QString>();
            for (int i = 0; i < controls.size(); ++i)
                if (!q.byName || textMatches(names.at(i), q.name, q.subMatch))
                    candidates << Candidate { controls.at(i), controls.at(i) };
            found = keepShown(candidates, q, windowShowing, gtk4);
            for (AtspiAccessible* control : qAsConst(controls))
                g_object_unref(control);
            // A program just started may not have all of its controls in its own list yet: a miss
            // is asked of the window itself, which is looked at again while it is still empty.
            if (!found.isEmpty() || Worker::cancelled())
                return found;
        }
        drop(error);
        if (matches)
            g_array_free(matches, TRUE);
    }
    Bus& bus = Bus::instance();
    const Tree* known = bus.tree(root);
    if (known) {
        found = matchTree(*known, q, windowShowing, gtk4);
        // A change may have gone by without its event, or ahead of it: a miss asks the program
        // again, unless what is remembered is just new.
        if (!found.isEmpty() || known->age.elapsed() < MissRecheckMs || Worker::cancelled())
            return found;
        bus.forgetTree(root);
    }
    const int failedBefore = failedCalls;
    Tree fresh = buildTree(root);
    // Half a tree is no answer.
    if (failedCalls > failedBefore || fresh.nodes.size() >= MaxNodes) {
        for (const Node& node : qAsConst(fresh.nodes))
            g_object_unref(node.accessible);
        *complete = false;
        return found;
    }
    found = matchTree(fresh, q, windowShowing, gtk4);
    bus.remember(root, fresh);
    return found;
}

} // namespace

AccessibilityWatch::AccessibilityWatch()
    : m_start(unansweredCount())
{
}

bool AccessibilityWatch::unanswered() const
{
    return unansweredCount() != m_start;
}

QString AccessibilityWatch::reason() const
{
    return QStringLiteral("the program did not answer within %1 ms").arg(unansweredLimit());
}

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
        if (!answering(pid))
            return QList<HWND>();
        QElapsedTimer clock;
        clock.start();
        // A program just started may have its window on the desktop before it is on the bus, or
        // before its controls are: asked again, a little later, within three quarters of the call
        // limit (the rest for the lookup that finds it). Not a program running for a while, nor
        // one that stayed off the bus for a whole lookup already.
        const qint64 patienceMs = callLimitMs.load() * 3 / 4;
        const ProcessStart started = processStart(pid);
        const Unpublished* off = findUnpublished(pid, started.ticks, title);
        // The desktop's programs as they are before this lookup asks for them.
        const quint64 desktop = bus.desktopGeneration();
        if (off && off->desktop == desktop)
            return QList<HWND>();
        const bool patient = started.recent && !off;
        for (;;) {
            QList<HWND> found;
            bool empty = true;
            const QList<AtspiAccessible*> roots = windowRoots(pid, title);
            if (roots.isEmpty() && (!patient || clock.elapsed() + RecheckMs > patienceMs)) {
                rememberUnpublished(pid, started.ticks, title, desktop);
                return found;
            }
            for (AtspiAccessible* root : roots) {
                bool complete = false;
                const QList<AtspiAccessible*> controls = findBelow(root, q, &complete);
                for (AtspiAccessible* control : qAsConst(controls))
                    found << bus.handleFor(control, topLevel, pid);
                unrefAll(controls);
                const Tree* known = bus.tree(root);
                empty = empty && complete && known && known->nodes.isEmpty();
            }
            unrefAll(roots);
            if (!found.isEmpty() || !empty || !patient || Worker::cancelled()
                || clock.elapsed() + RecheckMs > patienceMs)
                return found;
            qCDebug(lcDesktop).noquote()
                << QStringLiteral("Accessibility / control lookup: \"%1\" not yet on the bus, asked again")
                       .arg(title);
            pause(RecheckMs);
            bus.forgetRoots(pid, title);
        }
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
        if (!IsAccessibleHandle(parent) && !answering(pid))
            return QList<HWND>();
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
            const int failedBefore = failedCalls;
            Tree fresh = buildTree(root);
            for (const Node& node : qAsConst(fresh.nodes))
                found << bus.handleFor(node.accessible, topLevel, owner);
            if (failedCalls == failedBefore && fresh.nodes.size() < MaxNodes) {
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
            own(current);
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
        if (!answering(pid))
            return 0;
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
        const QVector<quint64> states = statesOf(commands);
        QVector<AtspiAccessible*> shown;
        for (int i = 0; i < commands.size(); ++i)
            if (states.at(i) >> ATSPI_STATE_SHOWING & 1u)
                shown << commands.at(i);
        const QVector<QRect> places = extentsOf(shown, ATSPI_COORD_TYPE_SCREEN);
        AtspiAccessible* best = nullptr;
        // The last in tree order wins: a popup's item over what lies under it.
        for (int i = 0; i < shown.size(); ++i) {
            const QRect& r = places.at(i);
            if (screen.x >= r.x() && screen.x < r.x() + r.width() && screen.y >= r.y()
                && screen.y < r.y() + r.height())
                best = shown.at(i);
        }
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
        if (!accessible)
            return false;
        if (!toolkitOf(accessible).gtk4())
            return hasState(accessible, ATSPI_STATE_SHOWING);
        return shownFrom(statesOf({ accessible }).value(0), true, true, placedOf({ accessible }).value(0));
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
    return onBus<bool>(
        "control text", false,
        [=](Bus& bus) {
            AtspiAccessible* accessible = accessibleOf(bus, hwnd);
            return accessible && setEditableText(accessible, text);
        },
        true);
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
    const Answer answer = onBus<Answer>(
        "control message", Answer { false, 0 },
        [=](Bus& bus) -> Answer {
            AtspiAccessible* accessible = accessibleOf(bus, hwnd);
            if (!accessible)
                return { false, 0 };
            switch (msg) {
            case BM_GETCHECK: {
                // Asked of the program, not taken from the library's memory; no answer is no state.
                const int failedBefore = failedCalls;
                const quint64 states = statesOf({ accessible }).value(0);
                if (failedCalls > failedBefore || !states)
                    return { false, 0 };
                LRESULT check = 0;
                if (hasStateBit(states, ATSPI_STATE_INDETERMINATE))
                    check = 2;
                else if (hasStateBit(states, ATSPI_STATE_CHECKED))
                    check = 1;
                return { true, check };
            }
            case BM_CLICK:
            case WM_COMMAND: {
                bool noAction = false;
                if (postDefaultAction(accessible, &noAction))
                    return { true, 0 };
                // A control without an action (GTK 4's check boxes) is clicked as the user would.
                return { noAction && clickAtCentre(accessible, bus.entry(hwnd).topLevel), 0 };
            }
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
        },
        // What acts on the program is told as it went, once it has started.
        msg == BM_CLICK || msg == WM_COMMAND || msg == WM_SETTEXT);
    if (result)
        *result = answer.second;
    return answer.first;
}

} // namespace AccessibleWindow
