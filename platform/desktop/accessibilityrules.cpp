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

bool menuRole(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_POPUP_MENU:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
        return true;
    default:
        return false;
    }
}

bool hasStateBit(quint64 states, AtspiStateType state)
{
    return (states >> unsigned(state)) & 1u;
}

// Shown as the user sees it: toolkits differ on the visible state of a control on a page that is
// not selected (GTK 3 keeps it, Qt drops it), so while the window itself is showing a control
// counts as shown only when it is showing too; in a window that is not (minimised), visible
// suffices. GTK 4 reports no control below its window as showing, and keeps the controls of a
// page not selected visible and in their old place: there a control counts as shown when it is
// visible and placed, that is it has a place of some size in the window and contains the middle
// of it (a control of a page not selected contains no point).
bool shownFrom(quint64 states, bool windowShowing, bool gtk4, bool placed)
{
    if (!hasStateBit(states, ATSPI_STATE_VISIBLE))
        return false;
    if (!windowShowing)
        return true;
    return gtk4 ? placed : hasStateBit(states, ATSPI_STATE_SHOWING);
}

QString undoubledName(const QString& name)
{
    // "<own label> <label's text>", the own label with its mnemonic marks.
    for (int at = name.indexOf(QLatin1Char(' ')); at > 0; at = name.indexOf(QLatin1Char(' '), at + 1)) {
        const QString shown = name.mid(at + 1);
        if (!shown.isEmpty() && QString(name.left(at)).remove(QLatin1Char('_')) == shown)
            return shown;
    }
    return name;
}

bool isGtkClassName(const QString& name)
{
    if (name.size() < 4 || !name.startsWith(QLatin1String("Gtk")) || !name.at(3).isUpper())
        return false;
    for (const QChar c : name)
        if (!c.isLetterOrNumber())
            return false;
    return true;
}

} // namespace Accessibility
