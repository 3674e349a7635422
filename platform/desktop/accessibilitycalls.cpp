#include "accessibilitycalls.h"

#include "accessibilityconnections.h"
#include "accessibilityrules.h"
#include "accessibilitysilence.h"
#include "accessibilitywalk.h"
#include "desktoplogging.h"

#include "desktop/windows.h"

#include <dbus/dbus.h>

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <chrono>
#include <thread>

namespace Accessibility
{

namespace
{
    const char* const DefaultActions[] = { "click", "press", "activate", "toggle" };
} // namespace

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
namespace
{
    // The texts of the labels below a GTK 4 control, a few levels down.
    void labelsBelow(AtspiAccessible* parent, int depth, QStringList* labels)
    {
        if (depth > 3)
            return;
        const QList<AtspiAccessible*> children = childrenOf(parent);
        for (AtspiAccessible* child : children) {
            GError* error = nullptr;
            const AtspiRole role = atspi_accessible_get_role(child, &error);
            drop(error);
            const QString name = takeText(atspi_accessible_get_name(child, nullptr)).trimmed();
            if (role == ATSPI_ROLE_LABEL && !name.isEmpty() && !isGtkClassName(name))
                labels->append(name);
            else
                labelsBelow(child, depth + 1, labels);
        }
        unrefAll(children);
    }
} // namespace

QString nameOf(AtspiAccessible* accessible)
{
    own(accessible);
    GError* error = nullptr;
    const QString name = takeText(atspi_accessible_get_name(accessible, &error)).trimmed();
    drop(error);
    if (name.isEmpty() || !toolkitOf(accessible).gtk4())
        return name;
    if (!isGtkClassName(name))
        return undoubledName(name);
    QStringList labels;
    labelsBelow(accessible, 0, &labels);
    if (!labels.isEmpty())
        return labels.join(QLatin1Char(' '));
    return takeText(atspi_accessible_get_description(accessible, nullptr)).trimmed();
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

// Asked of the program rather than through the library, which keeps a call it gave up on.
bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    return hasStateBit(statesOf({ accessible }).value(0), state);
}

// Children with a new reference each.
QList<AtspiAccessible*> childrenOf(AtspiAccessible* parent)
{
    QList<AtspiAccessible*> children;
    own(parent);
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
        own(app);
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
    meet(app);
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
    if (!accessible || !answering(bus.entry(hwnd).pid, accessible))
        return nullptr;
    own(accessible);
    // Asked of the program: one that does not answer cannot be worked, which the caller is told.
    const int failedBefore = failedCalls;
    const quint64 states = statesOf({ accessible }).value(0);
    if (failedCalls > failedBefore)
        return nullptr;
    return hasStateBit(states, ATSPI_STATE_DEFUNCT) ? nullptr : accessible;
}

QString textOf(AtspiAccessible* accessible, bool* hasText)
{
    own(accessible);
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
bool postDefaultAction(AtspiAccessible* accessible, bool* noAction)
{
    own(accessible);
    if (noAction)
        *noAction = false;
    AtspiAction* action = atspi_accessible_get_action_iface(accessible);
    if (!action) {
        if (noAction)
            *noAction = true;
        return false;
    }
    GError* error = nullptr;
    const int count = atspi_action_get_n_actions(action, &error);
    // Unanswered: the command could not be delivered.
    if (error)
        ++failedCalls;
    int chosen = -1;
    if (!error) {
        QStringList names;
        bool unanswered = false;
        for (int i = 0; i < count; ++i) {
            names << takeText(atspi_action_get_action_name(action, i, &error)).toLower();
            unanswered = unanswered || error;
            drop(error);
            error = nullptr;
        }
        // A name not told would have another action taken for the click (a press without its
        // release): nothing is sent, and the caller is told the program did not answer.
        if (unanswered) {
            ++failedCalls;
            g_object_unref(action);
            return false;
        }
        for (const char* wanted : DefaultActions) {
            chosen = names.indexOf(QLatin1String(wanted));
            if (chosen >= 0)
                break;
        }
        if (chosen < 0 && count > 0)
            chosen = 0;
        if (noAction)
            *noAction = count <= 0;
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

namespace
{
    // A pointer event made by the bus's registry ("abs": a move, "b1c": a left click), at a
    // screen point; true once the registry has made it.
    bool registryMouseEvent(const QPoint& at, const char* event)
    {
        DBusConnection* connection = atspi_get_a11y_bus();
        if (!connection)
            return false;
        DBusMessage* message = dbus_message_new_method_call(
            ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_DEC, ATSPI_DBUS_INTERFACE_DEC, "GenerateMouseEvent");
        if (!message)
            return false;
        const dbus_int32_t x = at.x();
        const dbus_int32_t y = at.y();
        if (!dbus_message_append_args(message, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_STRING,
                &event, DBUS_TYPE_INVALID)) {
            dbus_message_unref(message);
            return false;
        }
        // The registry answers, not the program: a hung program cannot hold this call.
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply
            = dbus_connection_send_with_reply_and_block(connection, message, CallTimeoutMs, &error);
        dbus_message_unref(message);
        const bool done = reply && !dbus_error_is_set(&error);
        if (reply)
            dbus_message_unref(reply);
        if (!done)
            qCWarning(lcDesktop) << "Accessibility::clickAtCentre / the registry made no pointer event:"
                                 << (error.message ? error.message : "no answer");
        dbus_error_free(&error);
        return done;
    }

    // The window at a screen point: the control's own (true), one of its program's own (a
    // tooltip: *sameProgram), or another's.
    bool ownsPoint(HWND topLevel, const QPoint& at, bool* sameProgram = nullptr)
    {
        const HWND under = WindowFromPoint(POINT { at.x(), at.y() });
        if (sameProgram) {
            DWORD owner = 0;
            DWORD pid = 0;
            *sameProgram = under && GetWindowThreadProcessId(under, &owner)
                && GetWindowThreadProcessId(topLevel, &pid) && owner == pid;
        }
        return under && (under == topLevel || ChildWindows(topLevel).contains(under));
    }

    // A tooltip the pointer left open over the control goes when the pointer moves away from
    // what it belongs to: this long is waited for that.
    constexpr int UncoverMs = 300;
} // namespace

// GTK 4 gives some controls (its check boxes) no action at all: the click is the user's own, the
// pointer's at the control's middle, made by the bus's registry. GTK 4 tells places in its window
// only, whatever is asked, so the place is asked in window terms and made a screen point through
// the window. Only where the control is in view and its own window is what lies there: a click
// never lands on another window or program.
bool clickAtCentre(AtspiAccessible* accessible, HWND topLevel)
{
    own(accessible);
    const int failedBefore = failedCalls;
    const QRect place = extentsOf({ accessible }, ATSPI_COORD_TYPE_WINDOW).value(0);
    RECT client {};
    if (failedCalls > failedBefore || place.width() <= 0 || place.height() <= 0 || !topLevel
        || !GetClientRect(topLevel, &client))
        return false;
    const QPoint middle = place.center();
    if (middle.x() < 0 || middle.y() < 0 || middle.x() >= client.right || middle.y() >= client.bottom)
        return false;
    POINT screen { middle.x(), middle.y() };
    if (!ClientToScreen(topLevel, &screen))
        return false;
    const QPoint at(screen.x, screen.y);
    bool sameProgram = false;
    if (!ownsPoint(topLevel, at, &sameProgram)) {
        // Another program's window is never reached into; one of the program's own (its tooltip)
        // goes when the pointer is brought there, as the user's hand would be.
        if (!sameProgram) {
            qCWarning(lcDesktop) << "Accessibility::clickAtCentre / another window lies over the control";
            return false;
        }
        if (!registryMouseEvent(at, "abs"))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!ownsPoint(topLevel, at)) {
            if (waited.elapsed() >= UncoverMs || Worker::cancelled()) {
                qCWarning(lcDesktop) << "Accessibility::clickAtCentre / a window of the program's own stays "
                                        "over the control";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return registryMouseEvent(at, "b1c");
}

bool setEditableText(AtspiAccessible* accessible, const QString& text)
{
    own(accessible);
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

} // namespace Accessibility
