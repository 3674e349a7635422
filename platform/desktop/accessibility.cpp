// Lookups of controls inside programs' windows, and the window calls on their handles, over the
// accessibility bus. Compiled without the shared precompiled Qt headers: glib's headers use names
// that Qt's keywords would replace.
#include <atspi/atspi.h>

#include "desktop/accessibility.h"

#include "accessibilitybus.h"
#include "accessibilitycalls.h"
#include "accessibilityrules.h"
#include "accessibilitywalk.h"

#include "desktop/windowmessages.h"
#include "shared/target.h"

using namespace Accessibility;

namespace
{

// A lookup that finds nothing in a remembered window older than this walks it again: a change
// may have come before its event.
constexpr qint64 MissRecheckMs = 0;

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

bool nameMatches(AtspiAccessible* control, const QStringList& names, const Query& q)
{
    const QString separator = QLatin1String(AccessiblePathSeparator);
    return textMatches(nameOf(control), q.name, q.subMatch)
        || (q.isPath && textMatches(names.join(separator), q.name, q.subMatch));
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
