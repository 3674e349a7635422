#include "accessibilityconnections.h"

#include "accessibilityworker.h"

#include <QSet>

#include <dbus/dbus.h>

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
