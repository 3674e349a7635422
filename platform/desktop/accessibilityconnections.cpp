#include "accessibilityconnections.h"

#include "accessibilityworker.h"

#include <QSet>

#include <dbus/dbus.h>
#include <dlfcn.h>

// The library's own call that attaches a connection to a main context, taken over: a connection
// it opens to a program while it works on the worker goes on the worker's context from its first
// moment, not on the process's default one for a while, where the GUI thread's loop would handle
// it (and the library's glue for it) at the same time as the worker.
extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection* connection, GMainContext* context)
{
    using Setup = void (*)(DBusConnection*, GMainContext*);
    static const Setup next
        = reinterpret_cast<Setup>(dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    if (!next)
        return;
    Accessibility::Worker& worker = Accessibility::Worker::instance();
    if (worker.onThread())
        context = worker.context();
    next(connection, context);
}

namespace Accessibility
{

namespace
{
    // Bounds for programs that come and go.
    constexpr int MaxKept = 256;

    // Programs met (a reference each) and the connections moved (a reference each, so that a
    // closed one's address is never taken for a new one).
    // Never destroyed, as the worker that uses them.
    QSet<AtspiApplication*>& programs = *new QSet<AtspiApplication*>;
    QSet<DBusConnection*>& moved = *new QSet<DBusConnection*>;

    void ownConnection(DBusConnection* connection)
    {
        if (!connection || connection == atspi_get_a11y_bus() || moved.contains(connection))
            return;
        if (moved.size() >= MaxKept) {
            for (auto it = moved.begin(); it != moved.end();) {
                if (dbus_connection_get_is_connected(*it)) {
                    ++it;
                    continue;
                }
                dbus_connection_unref(*it);
                it = moved.erase(it);
            }
        }
        moved.insert(dbus_connection_ref(connection));
        atspi_dbus_connection_setup_with_g_main(connection, Worker::instance().context());
    }
} // namespace

void own(AtspiAccessible* accessible)
{
    const AtspiObject* object = reinterpret_cast<const AtspiObject*>(accessible);
    if (!object || !object->app)
        return;
    AtspiApplication* app = object->app;
    if (!programs.contains(app)) {
        if (programs.size() >= MaxKept) {
            for (AtspiApplication* known : qAsConst(programs))
                g_object_unref(known);
            programs.clear();
        }
        programs.insert(static_cast<AtspiApplication*>(g_object_ref(app)));
    }
    ownConnection(app->bus);
}

void ownKnown()
{
    for (AtspiApplication* app : qAsConst(programs))
        ownConnection(app->bus);
}

} // namespace Accessibility
