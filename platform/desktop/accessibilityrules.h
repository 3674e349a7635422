#pragma once

// How controls of the different toolkits are compared with a target, as the user sees them.
#include <atspi/atspi.h>

#include <QRect>
#include <QString>

namespace Accessibility
{

bool textMatches(const QString& value, const QString& wanted, bool subMatch);
// Controls that run a command when chosen (menu items, buttons, check boxes, ...).
bool commandRole(AtspiRole role);
// Shown as the user sees it, from the control's states (bits by AtspiStateType) and, for GTK 4,
// whether it has a place in the window that it fills (see accessibilityrules.cpp).
bool shownFrom(quint64 states, bool windowShowing, bool gtk4, bool placed);
bool hasStateBit(quint64 states, AtspiStateType state);
// Roles of a menu and its items.
bool menuRole(AtspiRole role);

// GTK 4 (4.8) names a control by its own label text followed by that of the label it holds
// ("_7 7", "+ +" for "7", "+"), and one with no label of its own by its class name ("GtkButton",
// "GtkMenuButton"): the name as shown, and whether a name is such a class name.
QString undoubledName(const QString& name);
bool isGtkClassName(const QString& name);

} // namespace Accessibility
