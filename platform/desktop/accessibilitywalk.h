#pragma once

// Walking a program's window, and asking many of its controls at once.
#include <atspi/atspi.h>

#include "accessibilitybus.h"

#include <dbus/dbus.h>

#include <QVector>

#include <functional>

namespace Accessibility
{

// The controls below root in tree order, with their names; failedCalls counts the calls that got
// no answer.
Tree buildTree(AtspiAccessible* root);
// Asks `method` of `interface` of every accessible at once, over each program's own connection
// where it has one, and hands each answer (null when none came) to `read`, in order. `append`
// adds the call's arguments, when it has any.
void askAll(const QVector<AtspiAccessible*>& targets, const char* interface, const char* method,
    const std::function<void(DBusMessage*)>& append, const std::function<void(int, DBusMessage*)>& read);
// The roles not yet known, asked of the program all together.
void fetchRoles(const Tree& tree);

} // namespace Accessibility
