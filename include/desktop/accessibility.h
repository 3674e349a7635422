#pragma once

// Controls inside programs' windows, reached through the accessibility bus (AT-SPI 2), for the
// toolkits that draw their controls inside one X window and so have no X child windows to find.
//
// A control gets a window handle of its own (AccessibleHandleBit set, which no X id ever has),
// kept in a small table for as long as the control lives, so that callers can hold it and pass it
// back like any window handle. The window calls of windows.h take such handles:
//   GetWindowText / SetWindowText   the control's text (Text, EditableText), else its name
//   GetClassName                    its role name ("check box", "push button", "menu item", ...)
//   IsWindow / IsWindowVisible      it still lives / it is showing
//   GetWindowThreadProcessId        the program's pid
//   FindWindowEx                    the controls below a window or control, in tree order
//   SendMessage / PostMessage       BM_GETCHECK from the checked and indeterminate states (0, 1, 2);
//                                   BM_CLICK and WM_COMMAND run its default action; WM_GETTEXT and
//                                   WM_GETTEXTLENGTH answer its text's length; WM_SETTEXT with a
//                                   null lParam empties it (no lParam is a pointer here); any
//                                   other message fails as a message to a missing window does; a
//                                   control whose program does not answer in time fails with
//                                   ERROR_TIMEOUT.
//
// A top-level X window's controls are those of the accessible application with the window's pid,
// below its top-level accessible whose name is the window title (or the only one it has).
//
// Without a bus (no AT_SPI_BUS_ADDRESS, no AT_SPI_BUS property on the root window, no
// org.a11y.Bus on the session bus, or an address nobody answers at) nothing is found, which is
// logged once; every bus call is bounded by a short time-out. All bus work of the process runs on
// one thread of its own, on a main context no other thread runs; each call here waits for it at
// most the call limit, then fails with one log line (the work stops at its next step).
//
// Lookups are remembered per window and query until the program reports a change on the bus
// (children, names, shown states); names are compared with surrounding white space removed.

#include "desktop/windows.h"

#include <QList>
#include <QString>

namespace Nortavex
{
class Target;
}

constexpr HWND AccessibleHandleBit = 0x80000000u;

inline bool IsAccessibleHandle(HWND hwnd)
{
    // 0xE0000000 and above are the layer's own stand-ins (the screen saver).
    return (hwnd & 0xE0000000u) == AccessibleHandleBit;
}

// Separates the names of a control's path, from below its top-level accessible down to the
// control itself (only named ones), as a target's ChildName may give it.
constexpr const char* AccessiblePathSeparator = " > ";

constexpr int DefaultAccessibilityCallLimitMs = 1000;
// How long a caller waits for one call here (the engine's "accessibilityCallLimitMs").
int AccessibilityCallLimit();
void SetAccessibilityCallLimit(int ms);

// Watches the calls here made on this thread from its making on: whether a program left one
// unanswered (a lookup or message given up at the call limit, or a bus call to the program timed
// out), so that a caller can tell "not answered" from "not there".
class AccessibilityWatch
{
public:
    AccessibilityWatch();
    bool unanswered() const;
    // For a log row: "the program did not answer within 1000 ms".
    QString reason() const;

private:
    quint64 m_start;
};

// While one lives on a thread, the calls here made on it wait at most the call limit in all,
// counted from the outermost one's making: a search through many controls of a program that does
// not answer ends within the limit, not one limit per control.
class AccessibilityBudget
{
public:
    AccessibilityBudget();
    ~AccessibilityBudget();
    AccessibilityBudget(const AccessibilityBudget&) = delete;
    AccessibilityBudget& operator=(const AccessibilityBudget&) = delete;
};

// The bus answers (connecting on first use, trying again at most every few seconds).
bool AccessibilityAvailable();

// Controls below the top-level window matching the target's ChildName (the control's name, or its
// path of names) and ChildClass (role name) by the target's comparison, in tree order; with
// matchHidden also those not visible.
QList<HWND> AccessibleControls(HWND topLevel, const Nortavex::Target* target);

// Every control below a top-level window or a control, in tree order (parents before children).
QList<HWND> AccessibleDescendants(HWND parent);

// The control's path of names (see AccessiblePathSeparator).
QString AccessiblePath(HWND control);
// The top-level X window the control was found in or belongs to; 0 if unknown.
HWND AccessibleTopLevel(HWND control);
// The deepest control that runs a command (menu item, button, check box, ...) showing at a screen
// point of the given X window's program; 0 when there is none.
HWND AccessibleCommandAt(HWND window, POINT screen);

// Used by windows.h; hwnd must be an accessible handle.
namespace AccessibleWindow
{
bool alive(HWND hwnd);
bool showing(HWND hwnd);
QString text(HWND hwnd);
bool setText(HWND hwnd, const QString& text);
QString role(HWND hwnd);
DWORD processId(HWND hwnd);
// False when the control cannot take the message (or is gone).
bool deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
}
