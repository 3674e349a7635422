#pragma once

// Watches what the user does in other programs and reports each action as the window message
// that stands for it, to one window of the caller:
//   pointer presses    WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN (wParam: MK_ flags of the
//                      held keys and buttons, the pressed one included; lParam: the point in the
//                      client coordinates of the deepest window under the pointer); a second
//                      press of the same button within the double-click time and 4 pixels gives
//                      the matching ...DBLCLK message
//   wheel              WM_MOUSEWHEEL (wParam: +/-120 per step in its high word, MK_ flags in its
//                      low word; lParam: the screen point)
//   media keys         WM_APPCOMMAND to the active window (command in the high word of lParam)
//   window commands    WM_SYSCOMMAND with SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE or SC_CLOSE when a
//                      managed window is minimised, maximised, restored or closed
//   control commands   WM_COMMAND (wParam and lParam 0) to the control's own handle (see
//                      desktop/accessibility.h) after a left press on a menu item, button or
//                      check box that its program publishes on the accessibility bus; replaying
//                      it runs the control's action
// Windows of the calling process are left out. For each message the library writes the window
// handle (offset 0) and the message id (offset 4, both 32-bit) into the shared block
// CaptureBlockName, which the caller made, and then posts the caller's message to the caller's
// window with the captured message's wParam and lParam. The block holds one message at a time:
// the reader sets the message id to 0 when it has taken one, and the library waits (up to 250 ms)
// for that before it writes the next.
// The watching runs on a thread of its own with X connections of its own (pointer and keys
// through the RECORD extension).

#include "desktop/windows.h"

// POSIX shared memory: 8 bytes, mode 0600.
constexpr const char* CaptureBlockName = "/ZANDOR6.mem";
constexpr int CaptureBlockSize = 8;

// Starts watching; false when already watching or when the display or its RECORD extension is
// missing. The first two arguments are kept for callers of the library and not read.
bool startWatching(bool global, unsigned long flags, unsigned int message, HWND window);
bool stillWatching();
// Ends the watching and waits for its thread; false when nothing was watched.
bool stopWatching();
