#pragma once

// One control's or one program's own calls on the bus, on the worker thread: names, roles, states,
// texts, actions, children, and a program's windows.
#include <atspi/atspi.h>

#include "accessibilitybus.h"

#include <QList>
#include <QString>

namespace Accessibility
{

// A runaway tree (a browser's page) is not walked further than this.
constexpr int MaxNodes = 20000;
constexpr int MaxDepth = 64;

QString takeText(gchar* text);
void drop(GError* error);
// Names as the user reads them: some programs pad their menu items with spaces.
QString nameOf(AtspiAccessible* accessible);
// The role's name from the library's own table: no call on the bus.
QString roleOf(AtspiAccessible* accessible);
bool hasState(AtspiAccessible* accessible, AtspiStateType state);
// Children with a new reference each.
QList<AtspiAccessible*> childrenOf(AtspiAccessible* parent);
void unrefAll(const QList<AtspiAccessible*>& list);
// The running program's application object, with a new reference; null when it does not publish.
AtspiAccessible* applicationOf(DWORD pid);
// The top-level accessibles of the program that stand for the X window: those named like its
// title, or the only one there is. New references.
QList<AtspiAccessible*> windowRoots(DWORD pid, const QString& title);
AtspiAccessible* accessibleOf(Bus& bus, HWND hwnd);
// Its text (Text interface), else its name.
QString textOf(AtspiAccessible* accessible, bool* hasText = nullptr);
// Posted, not called: a program may answer an action only when what it opened (a modal dialog)
// closes again. Delivered once the bus has taken it. *noAction tells a control that has no action
// to do (nothing was sent).
bool postDefaultAction(AtspiAccessible* accessible, bool* noAction = nullptr);
// A pointer click at the control's middle, for a control that has no action: only where it is in
// view in its own window, topLevel, and nothing else lies over it there.
bool clickAtCentre(AtspiAccessible* accessible, HWND topLevel);
bool setEditableText(AtspiAccessible* accessible, const QString& text);

} // namespace Accessibility
