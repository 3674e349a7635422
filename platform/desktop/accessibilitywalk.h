#pragma once

// Walking a program's window, and asking many of its controls at once.
#include <atspi/atspi.h>

#include "accessibilitybus.h"

#include <dbus/dbus.h>

#include <QByteArray>
#include <QPoint>
#include <QRect>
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
// The roles not yet known, asked of the program all together: of every control, or of those given.
void fetchRoles(const Tree& tree);
void fetchRoles(const Tree& tree, const QVector<int>& which);
// The states of each (bits by AtspiStateType; 0 when it did not answer), asked all together.
QVector<quint64> statesOf(const QVector<AtspiAccessible*>& targets);
// The places of each (empty when it did not answer), asked all together.
QVector<QRect> extentsOf(const QVector<AtspiAccessible*>& targets, AtspiCoordType coordinates);
// Whether each has a place of some size in its window and contains the middle of it, asked all
// together (GTK 4's way of telling what is shown).
QVector<bool> placedOf(const QVector<AtspiAccessible*>& targets);
// A text property of the Accessible interface ("Name", "Description") of each, asked all together.
QVector<QString> propertyOf(const QVector<AtspiAccessible*>& targets, const char* property);

// The toolkit as the program's own object tells it, asked once per program.
struct Toolkit {
    QString name;
    QString version;
    bool gtk4() const;
};
Toolkit toolkitOf(const QByteArray& busName, DBusConnection* connection);
Toolkit toolkitOf(AtspiAccessible* accessible);
// Whether the program is known to be GTK 4, without asking it.
bool knownGtk4(AtspiAccessible* accessible);

// GTK 4's names made the ones its controls show (see accessibilityrules.h).
void gtk4Names(Tree& tree);

// A string in a variant, trimmed; "" when it is none.
QString readString(DBusMessageIter* iter);
// No answer, as opposed to a refusal.
bool lost(DBusMessage* reply);

} // namespace Accessibility
