#pragma once

// How controls of the different toolkits are compared with a target, as the user sees them.
#include <atspi/atspi.h>

#include <QString>

namespace Accessibility
{

bool textMatches(const QString& value, const QString& wanted, bool subMatch);
// Controls that run a command when chosen (menu items, buttons, check boxes, ...).
bool commandRole(AtspiRole role);
bool shown(AtspiAccessible* control, bool windowShowing);

} // namespace Accessibility
