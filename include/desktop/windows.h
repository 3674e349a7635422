#pragma once

// The desktop calls the system's window, input, process and shell code is written against, with
// the Windows names and constants it uses, carried out on X11 (Xlib, EWMH, XTest, /proc).
//
// One X connection per process, opened on first use from $DISPLAY and guarded by one mutex, so
// the engine's thread and the GUI thread may both call in. Without a display every call fails
// cleanly: nothing matches, functions return false, 0 or empty texts.
//
// Windows are the window manager's client windows (plus their X child windows); a handle is the
// 32-bit X window id. A window's "thread" is the pid of the program that owns it.
//
// Messages (PostMessage, SendMessage, SendMessageTimeout) are mapped as follows:
//   WM_CLOSE                  WM_DELETE_WINDOW when the window takes it, else _NET_CLOSE_WINDOW
//   WM_xBUTTONDOWN/UP/DBLCLK  a synthetic press (down, double click) or release at the client
//                             point of lParam; MK_SHIFT and MK_CONTROL in wParam become modifiers
//   WM_MOUSEWHEEL             presses of button 4 (up) or 5 (down), one per 120 of HIWORD(wParam)
//   WM_SYSCOMMAND             SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE, SC_CLOSE through EWMH;
//                             SC_SCREENSAVE starts the X screen saver
//   WM_APPCOMMAND             the matching XF86 media key through XTest
//   WM_GETTEXT / WM_SETTEXT   the window's title (see SendMessageGetText; lParam is no pointer)
//   anything else             a client message "_ZANDOR_WM_MESSAGE" carrying (message, wParam,
//                             lParam, serial, reply window). Programs that speak this protocol set
//                             the property "_ZANDOR_WM_PROTOCOL" on their window and answer with a
//                             client message "_ZANDOR_WM_REPLY" (serial, result) to the reply
//                             window; SendMessage waits for that answer (1 s, or the time given to
//                             SendMessageTimeout) and only for such windows.
// No lParam is ever taken as a pointer.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

typedef quint32 HWND;
typedef quint32 UINT;
typedef quint32 DWORD;
typedef qintptr WPARAM;
typedef qintptr LPARAM;
typedef qintptr LRESULT;
typedef int BOOL;

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct POINT {
    int x = 0;
    int y = 0;
};

enum : UINT {
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_CLOSE = 0x0010,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
    WM_APPCOMMAND = 0x0319,
    BM_GETCHECK = 0x00F0,
};

enum : WPARAM {
    MK_LBUTTON = 0x1,
    MK_RBUTTON = 0x2,
    MK_SHIFT = 0x4,
    MK_CONTROL = 0x8,
    MK_MBUTTON = 0x10,
};

enum : WPARAM {
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
    SC_SCREENSAVE = 0xF140,
};

enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_MAXIMIZE = 3,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
    SW_SHOWDEFAULT = 10,
};

enum : UINT {
    SWP_NOSIZE = 0x1,
    SWP_NOMOVE = 0x2,
    SWP_NOZORDER = 0x4,
    SWP_NOACTIVATE = 0x10,
    SWP_NOSENDCHANGING = 0x400,
};

enum : int { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };

enum : UINT {
    SPI_GETSCREENSAVEACTIVE = 0x10,
    SPI_SETSCREENSAVEACTIVE = 0x11,
};

enum : UINT { SMTO_NORMAL = 0, SMTO_BLOCK = 1, SMTO_ABORTIFHUNG = 2 };

enum : DWORD {
    MOUSEEVENTF_MOVE = 0x1,
    MOUSEEVENTF_LEFTDOWN = 0x2,
    MOUSEEVENTF_LEFTUP = 0x4,
    MOUSEEVENTF_RIGHTDOWN = 0x8,
    MOUSEEVENTF_RIGHTUP = 0x10,
    MOUSEEVENTF_MIDDLEDOWN = 0x20,
    MOUSEEVENTF_MIDDLEUP = 0x40,
    MOUSEEVENTF_WHEEL = 0x800,
    MOUSEEVENTF_ABSOLUTE = 0x8000,
};

enum : DWORD { KEYEVENTF_KEYUP = 0x2 };

enum : DWORD {
    ERROR_SUCCESS = 0,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_TIMEOUT = 1460,
    ERROR_INVALID_WINDOW_HANDLE = 1400,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_NO_ASSOCIATION = 1155,
};

enum : int { GWL_EXSTYLE = -20 };

// Extended window styles. Only the tool-window (kept from the taskbar) and topmost parts have X
// counterparts; the others are accepted and dropped.
enum : qint32 {
    WS_EX_NOPARENTNOTIFY = 0x4,
    WS_EX_TOPMOST = 0x8,
    WS_EX_TRANSPARENT = 0x20,
    WS_EX_TOOLWINDOW = 0x80,
    WS_EX_WINDOWEDGE = 0x100,
};

inline int LOWORD(qintptr value)
{
    return int(value & 0xFFFF);
}
inline int HIWORD(qintptr value)
{
    return int((value >> 16) & 0xFFFF);
}
inline LPARAM MAKELPARAM(int low, int high)
{
    return LPARAM((quint32(high & 0xFFFF) << 16) | quint32(low & 0xFFFF));
}

// True when a display could be opened.
bool DesktopAvailable();
DWORD GetLastError();

// Windows
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
// The previous visibility, as Windows reports it.
BOOL ShowWindow(HWND hwnd, int command);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// The frame rectangle in screen coordinates.
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL SetForegroundWindow(HWND hwnd);
HWND SetActiveWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND GetDesktopWindow();
// GWL_EXSTYLE only: WS_EX_TOOLWINDOW while the window has _NET_WM_STATE_SKIP_TASKBAR and
// WS_EX_TOPMOST while it has _NET_WM_STATE_ABOVE. 0 on failure, and for a window with neither
// (the last error then ERROR_SUCCESS).
qint32 GetWindowLong(HWND hwnd, int index);
// Sets those two states as the EWMH asks: a client message to the root for a window the manager
// holds (normal or iconic), the property itself for a withdrawn one. Never maps the window. The
// previous style, read as GetWindowLong reads it.
qint32 SetWindowLong(HWND hwnd, int index, qint32 value);
// Minimises (the Windows meaning of CloseWindow).
BOOL CloseWindow(HWND hwnd);
// Only windows of this process.
BOOL DestroyWindow(HWND hwnd);
// The owner's pid; also stored in *processId.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
DWORD GetCurrentThreadId();
// Always true: X has no per-thread input queues.
BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);
QString GetWindowText(HWND hwnd);
BOOL SetWindowText(HWND hwnd, const QString& text);
QString GetClassName(HWND hwnd);
// The parent window up to the client window, then the owner (WM_TRANSIENT_FOR); 0 at the top.
HWND GetParent(HWND hwnd);
// The deepest mapped window under a screen point; 0 over none.
HWND WindowFromPoint(POINT point);
// Children of parent (0: the top-level windows, hidden ones included) after childAfter whose
// class and title equal the given ones (an empty text matches any). A search by class or title
// below a window where no X child matches, and any search below a control, goes through the
// controls the program publishes (accessibility.h).
HWND FindWindowEx(HWND parent, HWND childAfter, const QString& className, const QString& title);
// A one-pixel black outline around rect (client coordinates of hwnd), drawn with four
// override-redirect windows above it; the last outline is moved, so there is one at a time.
BOOL FrameRect(HWND hwnd, const RECT* rect);
// Repaints hwnd: here that removes the outline drawn over it.
BOOL RedrawWindow(HWND hwnd);
// Top-level client windows, the top of the stacking order first; with hidden also unmapped ones.
QList<HWND> TopLevelWindows(bool hidden);
// X child windows of hwnd, depth first, in stacking order of each level.
QList<HWND> ChildWindows(HWND hwnd);
// The program's executable path (from the window's pid or the X resource extension); "" if unknown.
QString WindowExecutable(HWND hwnd);

// Messages
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Returns false when the window did not answer in time (result then 0).
BOOL SendMessageTimeout(
    HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs, LRESULT* result);
// WM_GETTEXT with a buffer of limit characters: at most limit - 1 characters of the title.
QString SendMessageGetText(HWND hwnd, int limit);

// Input and screen
int GetSystemMetrics(int index);
// One absolute movement in units of 0..65535 over the primary screen.
void SendMouseMoveAbsolute(int dx, int dy);
void mouse_event(DWORD flags, int dx, int dy, DWORD data, qintptr extraInfo);
void keybd_event(quint8 virtualKey, quint8 scanCode, DWORD flags, qintptr extraInfo);
BOOL GetCursorPos(POINT* point);
int ShowCursor(BOOL show);
// SPI_GETSCREENSAVEACTIVE (value through *param) and SPI_SETSCREENSAVEACTIVE (value in uiParam).
BOOL SystemParametersInfo(UINT action, UINT uiParam, int* param, UINT winIni);
DWORD GetTickCount();

// Processes and shell
struct ProcessEntry {
    DWORD pid = 0;
    QString executable; // full path of the executable
};
// Every process that /proc shows; false when /proc cannot be read.
bool ProcessSnapshot(QList<ProcessEntry>* entries);
// SIGKILL; false (with the error) when the process cannot be signalled.
BOOL TerminateProcess(DWORD pid, int exitCode);
// An executable file, or a bare program name found on PATH, runs directly (parameters split like
// a command line, no shell); anything else opens with xdg-open, judged by its exit status: a file
// that does not exist fails with ERROR_FILE_NOT_FOUND, one no program opens (or whose program
// fails) with ERROR_NO_ASSOCIATION; an opener still running after 10 s counts as opened. Verbs: ""
// and "open" run, "edit" and "explore" open, "print" prints with lp, "runas" runs through pkexec;
// "find" and "properties" fail. The show command is applied to the first window the new process
// maps within 5 s. The started pid through *pid.
BOOL ShellExecuteEx(const QString& verb, const QString& file, const QString& parameters,
    const QString& directory, int show, qint64* pid = nullptr);
