#include "accessibilityrules.h"

namespace Accessibility
{

bool textMatches(const QString& value, const QString& wanted, bool subMatch)
{
    return subMatch ? value.contains(wanted.trimmed(), Qt::CaseInsensitive) : value == wanted.trimmed();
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

// Shown as the user sees it: toolkits differ on the visible state of a control on a page that is
// not selected (GTK keeps it, Qt drops it), so while the window itself is showing a control
// counts as shown only when it is showing too; in a window that is not (minimised), visible
// suffices.
bool shown(AtspiAccessible* control, bool windowShowing)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(control);
    if (!states)
        return false;
    const bool visible = atspi_state_set_contains(states, ATSPI_STATE_VISIBLE);
    const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    g_object_unref(states);
    return visible && (showing || !windowShowing);
}

} // namespace Accessibility
