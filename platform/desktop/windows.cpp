#include "desktop/windows.h"
#include "desktop/accessibility.h"
#include "desktop/windowmessages.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMutexLocker>
#include <QRect>
#include <QVector>
#include <algorithm>
#include <functional>
#include <poll.h>
#include <unistd.h>

#include "desktopconnection.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>

// While the X screen saver runs it stands as this window, so that code looking for the screen
// saver's window finds one. X ids never use the top three bits, so it cannot clash.
static constexpr HWND ScreenSaverWindow = 0xE0000001u;
static const char* const ScreenSaverClass = "WindowsScreenSaverClass";

#define DESKTOP_LOCK(fail)                                                                                   \
    DesktopConnection& c = DesktopConnection::instance();                                                    \
    QMutexLocker locker(&c.mutex());                                                                         \
    Display* d = c.display();                                                                                \
    if (!d)                                                                                                  \
        return fail;

namespace
{

bool screenSaverRunning(Display* d)
{
    int event = 0;
    int error = 0;
    if (!XScreenSaverQueryExtension(d, &event, &error))
        return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    bool on = false;
    if (info && XScreenSaverQueryInfo(d, DefaultRootWindow(d), info))
        on = info->state == ScreenSaverOn;
    if (info)
        XFree(info);
    return on;
}

bool exists(DesktopConnection& c, HWND hwnd, XWindowAttributes* attributes = nullptr)
{
    if (!hwnd || hwnd == ScreenSaverWindow)
        return false;
    XWindowAttributes local;
    // A reply-bearing request: a vanished window shows in its status, no extra round trip needed.
    const Status ok = XGetWindowAttributes(c.display(), hwnd, attributes ? attributes : &local);
    if (!ok) {
        c.setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

bool hasWmState(DesktopConnection& c, HWND hwnd)
{
    bool ok = false;
    c.property(hwnd, c.atom("WM_STATE"), c.atom("WM_STATE"), 32, &ok);
    return ok;
}

QList<Atom> netState(DesktopConnection& c, HWND hwnd)
{
    QList<Atom> atoms;
    for (unsigned long value : c.cardinals(hwnd, "_NET_WM_STATE", XA_ATOM))
        atoms << Atom(value);
    return atoms;
}

void changeState(DesktopConnection& c, HWND hwnd, long action, const char* first, const char* second)
{
    c.rootMessage(hwnd, "_NET_WM_STATE", action, long(c.atom(first)), second ? long(c.atom(second)) : 0, 2);
}

// The extended style bits that have a window-manager state.
struct StyleState {
    qint32 bit;
    const char* state;
};
const StyleState styleStates[] = {
    { WS_EX_TOOLWINDOW, "_NET_WM_STATE_SKIP_TASKBAR" },
    { WS_EX_TOPMOST, "_NET_WM_STATE_ABOVE" },
};

qint32 exStyle(DesktopConnection& c, HWND hwnd)
{
    const QList<Atom> state = netState(c, hwnd);
    qint32 style = 0;
    for (const StyleState& s : styleStates)
        if (state.contains(c.atom(s.state)))
            style |= s.bit;
    return style;
}

// Normal or iconic: the manager holds the window and owns its _NET_WM_STATE.
bool isManaged(DesktopConnection& c, HWND hwnd)
{
    const QList<unsigned long> state = c.cardinals(hwnd, "WM_STATE", c.atom("WM_STATE"));
    return !state.isEmpty() && (state.first() == NormalState || state.first() == IconicState);
}

Window parentOf(Display* d, Window w)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent;
}

QList<Window> childrenOf(Display* d, Window w)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    QList<Window> list;
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return list;
    // Top of the stacking order first.
    for (unsigned i = count; i > 0; --i)
        list << children[i - 1];
    if (children)
        XFree(children);
    return list;
}

// The managed client window that holds hwnd (hwnd itself when it is one); 0 when none.
HWND clientOf(DesktopConnection& c, HWND hwnd)
{
    for (Window w = hwnd; w && w != c.root(); w = parentOf(c.display(), w))
        if (hasWmState(c, w))
            return HWND(w);
    return 0;
}

// The window whose extended style index names: the managed client window holding hwnd, else
// hwnd itself; 0 (with the last error) for another index or a window that does not exist.
HWND styledWindow(DesktopConnection& c, HWND hwnd, int index)
{
    if (index != GWL_EXSTYLE) {
        c.setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!exists(c, hwnd))
        return 0;
    const HWND client = clientOf(c, hwnd);
    return client ? client : hwnd;
}

QList<HWND> clientList(DesktopConnection& c)
{
    QList<unsigned long> values = c.cardinals(c.root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    if (values.isEmpty())
        values = c.cardinals(c.root(), "_NET_CLIENT_LIST", XA_WINDOW);
    QList<HWND> list;
    for (auto it = values.crbegin(); it != values.crend(); ++it)
        list << HWND(*it);
    return list;
}

struct Extents {
    long left = 0;
    long right = 0;
    long top = 0;
    long bottom = 0;
};

Extents frameExtents(DesktopConnection& c, HWND hwnd)
{
    Extents e;
    const QList<unsigned long> v = c.cardinals(hwnd, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (v.size() == 4)
        e = { long(v[0]), long(v[1]), long(v[2]), long(v[3]) };
    return e;
}

DWORD pidOf(DesktopConnection& c, HWND hwnd)
{
    for (Window w = hwnd; w && w != c.root(); w = parentOf(c.display(), w)) {
        const QList<unsigned long> pid = c.cardinals(w, "_NET_WM_PID", XA_CARDINAL);
        if (!pid.isEmpty())
            return DWORD(pid.first());
    }
    // Programs that do not announce their pid: ask the server who owns the window.
    int event = 0;
    int error = 0;
    if (!XResQueryExtension(c.display(), &event, &error))
        return 0;
    XResClientIdSpec spec;
    spec.client = hwnd;
    spec.mask = XRES_CLIENT_ID_PID_MASK;
    long count = 0;
    XResClientIdValue* values = nullptr;
    DWORD pid = 0;
    if (XResQueryClientIds(c.display(), 1, &spec, &count, &values) == Success) {
        for (long i = 0; i < count; ++i) {
            const pid_t p = XResGetClientPid(&values[i]);
            if (p > 0)
                pid = DWORD(p);
        }
        XResClientIdsDestroy(count, values);
    }
    return pid;
}

void sendButton(DesktopConnection& c, HWND hwnd, unsigned button, bool press, LPARAM lParam, WPARAM wParam)
{
    Display* d = c.display();
    XEvent event = {};
    event.xbutton.type = press ? ButtonPress : ButtonRelease;
    event.xbutton.display = d;
    event.xbutton.window = hwnd;
    event.xbutton.root = c.root();
    event.xbutton.subwindow = 0;
    event.xbutton.time = CurrentTime;
    event.xbutton.x = LOWORD(lParam);
    event.xbutton.y = HIWORD(lParam);
    Window child = 0;
    XTranslateCoordinates(d, hwnd, c.root(), event.xbutton.x, event.xbutton.y, &event.xbutton.x_root,
        &event.xbutton.y_root, &child);
    unsigned state = 0;
    if (wParam & MK_SHIFT)
        state |= ShiftMask;
    if (wParam & MK_CONTROL)
        state |= ControlMask;
    if (!press)
        state |= Button1Mask << (button - 1);
    event.xbutton.state = state;
    event.xbutton.button = button;
    event.xbutton.same_screen = True;
    XSendEvent(d, hwnd, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
}

struct AppKey {
    int command;
    const char* keysym;
};
// WM_APPCOMMAND numbers and the XF86 keys desktops bind to the same functions.
const AppKey appKeys[] = {
    { 1, "XF86Back" },
    { 2, "XF86Forward" },
    { 3, "XF86Refresh" },
    { 4, "XF86Stop" },
    { 5, "XF86Search" },
    { 6, "XF86Favorites" },
    { 7, "XF86HomePage" },
    { 8, "XF86AudioMute" },
    { 9, "XF86AudioLowerVolume" },
    { 10, "XF86AudioRaiseVolume" },
    { 11, "XF86AudioNext" },
    { 12, "XF86AudioPrev" },
    { 13, "XF86AudioStop" },
    { 14, "XF86AudioPlay" },
    { 15, "XF86Mail" },
    { 16, "XF86AudioMedia" },
    { 46, "XF86AudioPlay" },
    { 47, "XF86AudioPause" },
    { 48, "XF86AudioRecord" },
    { 49, "XF86AudioForward" },
    { 50, "XF86AudioRewind" },
};

bool pressKeysym(Display* d, const char* name)
{
    const KeySym sym = XStringToKeysym(name);
    const KeyCode code = sym ? XKeysymToKeycode(d, sym) : 0;
    if (!code)
        return false;
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    return true;
}

bool speaksProtocol(DesktopConnection& c, HWND hwnd)
{
    bool ok = false;
    c.property(hwnd, c.atom("_ZANDOR_WM_PROTOCOL"), AnyPropertyType, 32, &ok);
    if (!ok)
        c.property(hwnd, c.atom("_ZANDOR_WM_PROTOCOL"), AnyPropertyType, 8, &ok);
    return ok;
}

bool takesDelete(DesktopConnection& c, HWND hwnd)
{
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(c.display(), hwnd, &protocols, &count)) {
        for (int i = 0; i < count; ++i)
            found = found || protocols[i] == c.atom("WM_DELETE_WINDOW");
        XFree(protocols);
    }
    return found;
}

bool closeWindow(DesktopConnection& c, HWND hwnd)
{
    if (takesDelete(c, hwnd))
        c.clientMessage(hwnd, c.atom("WM_PROTOCOLS"), long(c.atom("WM_DELETE_WINDOW")), CurrentTime, 0, 0, 0);
    else
        c.rootMessage(hwnd, "_NET_CLOSE_WINDOW", CurrentTime, 2);
    return true;
}

// Waits for the protocol answer with this serial; false after the time-out.
bool waitForReply(DesktopConnection& c, quint32 serial, int timeoutMs, LRESULT* result)
{
    Display* d = c.display();
    XFlush(d);
    QDeadlineTimer deadline(timeoutMs);
    const Atom reply = c.atom("_ZANDOR_WM_REPLY");
    for (;;) {
        XEvent event;
        while (XCheckTypedWindowEvent(d, c.replyWindow(), ClientMessage, &event)) {
            if (event.xclient.message_type == reply && quint32(event.xclient.data.l[0]) == serial) {
                if (result)
                    *result = LRESULT(event.xclient.data.l[1]);
                return true;
            }
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        pollfd fd = { ConnectionNumber(d), POLLIN, 0 };
        ::poll(&fd, 1, int(left));
    }
}

// Carries out one message; waitMs < 0 posts, otherwise protocol windows are waited for.
bool deliver(
    DesktopConnection& c, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int waitMs, LRESULT* result)
{
    Display* d = c.display();
    if (result)
        *result = 0;
    if (hwnd == ScreenSaverWindow) {
        if (msg != WM_CLOSE)
            return false;
        XResetScreenSaver(d);
        XForceScreenSaver(d, ScreenSaverReset);
        XFlush(d);
        return true;
    }
    if (!exists(c, hwnd))
        return false;
    switch (msg) {
    case WM_CLOSE:
        closeWindow(c, hwnd);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        sendButton(c, hwnd, 1, true, lParam, wParam);
        break;
    case WM_LBUTTONUP:
        sendButton(c, hwnd, 1, false, lParam, wParam);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        sendButton(c, hwnd, 2, true, lParam, wParam);
        break;
    case WM_MBUTTONUP:
        sendButton(c, hwnd, 2, false, lParam, wParam);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        sendButton(c, hwnd, 3, true, lParam, wParam);
        break;
    case WM_RBUTTONUP:
        sendButton(c, hwnd, 3, false, lParam, wParam);
        break;
    case WM_MOUSEWHEEL: {
        const int delta = qint16(HIWORD(wParam));
        // The point arrives in screen coordinates.
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(
            d, c.root(), hwnd, qint16(LOWORD(lParam)), qint16(HIWORD(lParam)), &x, &y, &child);
        const LPARAM at = MAKELPARAM(x, y);
        for (int i = 0; i < qMax(1, qAbs(delta) / 120) && delta != 0; ++i) {
            sendButton(c, hwnd, delta > 0 ? 4 : 5, true, at, wParam);
            sendButton(c, hwnd, delta > 0 ? 4 : 5, false, at, wParam);
        }
        break;
    }
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
            XIconifyWindow(d, hwnd, DefaultScreen(d));
            break;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        case SC_CLOSE:
            closeWindow(c, hwnd);
            break;
        case SC_SCREENSAVE:
            XActivateScreenSaver(d);
            break;
        default:
            return false;
        }
        break;
    case WM_APPCOMMAND: {
        const int command = HIWORD(lParam) & ~0xF000;
        bool known = false;
        for (const AppKey& key : appKeys)
            if (key.command == command)
                known = pressKeysym(d, key.keysym);
        if (!known)
            return false;
        break;
    }
    case WM_GETTEXT:
        if (result)
            *result = LRESULT(qMin<qintptr>(GetWindowText(hwnd).size(), qMax<qintptr>(0, wParam - 1)));
        break;
    default: {
        const bool answers = waitMs >= 0 && speaksProtocol(c, hwnd);
        const quint32 serial = c.nextSerial();
        c.clientMessage(hwnd, c.atom("_ZANDOR_WM_MESSAGE"), long(msg), long(wParam), long(lParam),
            long(serial), long(c.replyWindow()));
        if (answers && !waitForReply(c, serial, waitMs, result)) {
            c.setLastError(ERROR_TIMEOUT);
            return false;
        }
        break;
    }
    }
    XFlush(d);
    return true;
}

// A control that cannot take a call fails as a missing window does; one whose program did not
// answer in time, as a send that timed out.
BOOL accessibleResult(const std::function<bool()>& call)
{
    const AccessibilityWatch watch;
    const bool ok = call();
    if (!ok) {
        DesktopConnection& c = DesktopConnection::instance();
        QMutexLocker locker(&c.mutex());
        c.setLastError(watch.unanswered() ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
    }
    return ok;
}

} // namespace

bool DesktopAvailable()
{
    DESKTOP_LOCK(false)
    return true;
}

DWORD GetLastError()
{
    DesktopConnection& c = DesktopConnection::instance();
    QMutexLocker locker(&c.mutex());
    return c.lastError();
}

BOOL IsWindow(HWND hwnd)
{
    if (IsAccessibleHandle(hwnd))
        return AccessibleWindow::alive(hwnd);
    DESKTOP_LOCK(0)
    if (hwnd == ScreenSaverWindow)
        return screenSaverRunning(d);
    return exists(c, hwnd);
}

BOOL IsWindowVisible(HWND hwnd)
{
    if (IsAccessibleHandle(hwnd))
        return AccessibleWindow::showing(hwnd);
    DESKTOP_LOCK(0)
    if (hwnd == ScreenSaverWindow)
        return screenSaverRunning(d);
    XWindowAttributes attributes;
    return exists(c, hwnd, &attributes) && attributes.map_state == IsViewable;
}

BOOL IsIconic(HWND hwnd)
{
    DESKTOP_LOCK(0)
    if (!exists(c, hwnd))
        return 0;
    const QList<unsigned long> state = c.cardinals(hwnd, "WM_STATE", c.atom("WM_STATE"));
    return (!state.isEmpty() && state.first() == IconicState)
        || netState(c, hwnd).contains(c.atom("_NET_WM_STATE_HIDDEN"));
}

BOOL IsZoomed(HWND hwnd)
{
    DESKTOP_LOCK(0)
    const QList<Atom> state = netState(c, hwnd);
    return state.contains(c.atom("_NET_WM_STATE_MAXIMIZED_VERT"))
        && state.contains(c.atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

BOOL ShowWindow(HWND hwnd, int command)
{
    DESKTOP_LOCK(0)
    XWindowAttributes attributes;
    if (!exists(c, hwnd, &attributes))
        return 0;
    const bool iconic = IsIconic(hwnd);
    const BOOL wasVisible = attributes.map_state == IsViewable || iconic;
    switch (command) {
    case SW_HIDE:
        XWithdrawWindow(d, hwnd, DefaultScreen(d));
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        XMapWindow(d, hwnd);
        XIconifyWindow(d, hwnd, DefaultScreen(d));
        break;
    case SW_MAXIMIZE:
        XMapWindow(d, hwnd);
        changeState(c, hwnd, 1, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
        if (iconic)
            c.rootMessage(hwnd, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        XMapWindow(d, hwnd);
        if (iconic)
            c.rootMessage(hwnd, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
        else
            changeState(c, hwnd, 0, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
        break;
    default:
        XMapWindow(d, hwnd);
        break;
    }
    XFlush(d);
    if (!wasVisible)
        c.setLastError(ERROR_SUCCESS);
    return wasVisible;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    Q_UNUSED(insertAfter)
    DESKTOP_LOCK(0)
    if (!exists(c, hwnd))
        return 0;
    const bool move = !(flags & SWP_NOMOVE);
    const bool size = !(flags & SWP_NOSIZE);
    if (!move && !size)
        return 1;
    const Extents e = frameExtents(c, hwnd);
    if (!move) {
        // Managers differ on where a frame goes when only its size is given: keep it in place.
        RECT current;
        if (GetWindowRect(hwnd, &current)) {
            x = current.left;
            y = current.top;
        }
    }
    const int width = qMax(1, int(cx - e.left - e.right));
    const int height = qMax(1, int(cy - e.top - e.bottom));
    if (hasWmState(c, hwnd)) {
        // The window manager places the frame: north-west gravity makes x, y its outer corner.
        long flagsWord = NorthWestGravity | (2 << 12) | (1 << 8) | (1 << 9);
        if (size)
            flagsWord |= (1 << 10) | (1 << 11);
        c.rootMessage(hwnd, "_NET_MOVERESIZE_WINDOW", flagsWord, x, y, width, height);
    } else if (move && size) {
        XMoveResizeWindow(d, hwnd, x, y, unsigned(width), unsigned(height));
    } else if (move) {
        XMoveWindow(d, hwnd, x, y);
    } else {
        XResizeWindow(d, hwnd, unsigned(width), unsigned(height));
    }
    XFlush(d);
    return 1;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    Q_UNUSED(repaint)
    return SetWindowPos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    DESKTOP_LOCK(0)
    XWindowAttributes attributes;
    if (!rect || !exists(c, hwnd, &attributes))
        return 0;
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(d, hwnd, c.root(), 0, 0, &x, &y, &child);
    const Extents e = hasWmState(c, hwnd) ? frameExtents(c, hwnd) : Extents();
    rect->left = x - int(e.left);
    rect->top = y - int(e.top);
    rect->right = x + attributes.width + int(e.right);
    rect->bottom = y + attributes.height + int(e.bottom);
    return 1;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    DESKTOP_LOCK(0)
    XWindowAttributes attributes;
    if (!rect || !exists(c, hwnd, &attributes))
        return 0;
    *rect = RECT { 0, 0, attributes.width, attributes.height };
    return 1;
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    DESKTOP_LOCK(0)
    if (!point || !exists(c, hwnd))
        return 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    XTranslateCoordinates(d, hwnd, c.root(), point->x, point->y, &x, &y, &child);
    *point = POINT { x, y };
    return 1;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    DESKTOP_LOCK(0)
    const HWND client = exists(c, hwnd) ? clientOf(c, hwnd) : 0;
    if (!client)
        return 0;
    c.rootMessage(client, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
    XFlush(d);
    return 1;
}

HWND SetActiveWindow(HWND hwnd)
{
    const HWND previous = GetForegroundWindow();
    return SetForegroundWindow(hwnd) ? previous : 0;
}

qint32 GetWindowLong(HWND hwnd, int index)
{
    DESKTOP_LOCK(0)
    const HWND w = styledWindow(c, hwnd, index);
    if (!w)
        return 0;
    const qint32 style = exStyle(c, w);
    if (!style)
        c.setLastError(ERROR_SUCCESS);
    return style;
}

qint32 SetWindowLong(HWND hwnd, int index, qint32 value)
{
    DESKTOP_LOCK(0)
    const HWND w = styledWindow(c, hwnd, index);
    if (!w)
        return 0;
    const qint32 previous = exStyle(c, w);
    if (isManaged(c, w)) {
        // The manager rewrites the property of a window it holds: it must be asked.
        for (const StyleState& s : styleStates)
            if ((value & s.bit) != (previous & s.bit))
                changeState(c, w, (value & s.bit) ? 1 : 0, s.state, nullptr);
    } else {
        // A withdrawn window carries its wishes in the property, read when it is next mapped.
        QList<Atom> state = netState(c, w);
        for (const StyleState& s : styleStates) {
            const Atom atom = c.atom(s.state);
            state.removeAll(atom);
            if (value & s.bit)
                state << atom;
        }
        QVector<long> data;
        for (Atom atom : qAsConst(state))
            data << long(atom);
        XChangeProperty(d, w, c.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(data.constData()), data.size());
    }
    XFlush(d);
    if (!previous)
        c.setLastError(ERROR_SUCCESS);
    return previous;
}

HWND GetForegroundWindow()
{
    DESKTOP_LOCK(0)
    const QList<unsigned long> active = c.cardinals(c.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.isEmpty() ? 0 : HWND(active.first());
}

HWND GetDesktopWindow()
{
    DESKTOP_LOCK(0)
    return HWND(c.root());
}

BOOL CloseWindow(HWND hwnd)
{
    DESKTOP_LOCK(0)
    if (!exists(c, hwnd))
        return 0;
    XIconifyWindow(d, hwnd, DefaultScreen(d));
    XFlush(d);
    return 1;
}

BOOL DestroyWindow(HWND hwnd)
{
    DESKTOP_LOCK(0)
    if (!exists(c, hwnd))
        return 0;
    if (pidOf(c, hwnd) != DWORD(::getpid())) {
        c.setLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    XDestroyWindow(d, hwnd);
    XFlush(d);
    return 1;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    if (IsAccessibleHandle(hwnd)) {
        const DWORD pid = AccessibleWindow::processId(hwnd);
        if (processId)
            *processId = pid;
        return pid;
    }
    DESKTOP_LOCK(0)
    const DWORD pid = exists(c, hwnd) ? pidOf(c, hwnd) : 0;
    if (processId)
        *processId = pid;
    return pid;
}

DWORD GetCurrentThreadId()
{
    return DWORD(::getpid());
}

BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach)
{
    Q_UNUSED(attach)
    Q_UNUSED(attachTo)
    Q_UNUSED(doAttach)
    return 1;
}

QString GetWindowText(HWND hwnd)
{
    if (IsAccessibleHandle(hwnd))
        return AccessibleWindow::text(hwnd);
    DESKTOP_LOCK(QString())
    if (!exists(c, hwnd))
        return QString();
    const QString name = c.text(hwnd, "_NET_WM_NAME");
    return name.isEmpty() ? c.text(hwnd, "WM_NAME") : name;
}

BOOL SetWindowText(HWND hwnd, const QString& text)
{
    if (IsAccessibleHandle(hwnd))
        return accessibleResult([&] { return AccessibleWindow::setText(hwnd, text); });
    DESKTOP_LOCK(0)
    if (!exists(c, hwnd))
        return 0;
    const QByteArray utf8 = text.toUtf8();
    for (const char* name : { "_NET_WM_NAME", "WM_NAME" })
        XChangeProperty(d, hwnd, c.atom(name), c.atom("UTF8_STRING"), 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(utf8.constData()), utf8.size());
    XFlush(d);
    return 1;
}

QString GetClassName(HWND hwnd)
{
    if (IsAccessibleHandle(hwnd))
        return AccessibleWindow::role(hwnd);
    DESKTOP_LOCK(QString())
    if (hwnd == ScreenSaverWindow)
        return QString::fromLatin1(ScreenSaverClass);
    if (!exists(c, hwnd))
        return QString();
    const QList<QByteArray> parts = c.property(hwnd, XA_WM_CLASS, XA_STRING, 8).split('\0');
    // WM_CLASS holds the instance, then the class.
    if (parts.size() >= 2 && !parts.at(1).isEmpty())
        return QString::fromLocal8Bit(parts.at(1));
    return parts.isEmpty() ? QString() : QString::fromLocal8Bit(parts.first());
}

HWND GetParent(HWND hwnd)
{
    DESKTOP_LOCK(0)
    if (!exists(c, hwnd))
        return 0;
    if (hasWmState(c, hwnd)) {
        Window owner = 0;
        if (XGetTransientForHint(d, hwnd, &owner) && owner != c.root() && exists(c, HWND(owner)))
            return HWND(owner);
        return 0;
    }
    const Window parent = parentOf(d, hwnd);
    // Above a client's own tree lie only the window manager's frames.
    if (!parent || parent == c.root() || !clientOf(c, HWND(parent)))
        return 0;
    return HWND(parent);
}

namespace
{
Window g_outline[4] = { 0, 0, 0, 0 };
HWND g_outlined = 0;

void hideOutline(Display* d)
{
    for (Window w : g_outline)
        if (w)
            XUnmapWindow(d, w);
    g_outlined = 0;
}
} // namespace

BOOL FrameRect(HWND hwnd, const RECT* rect)
{
    DESKTOP_LOCK(0)
    if (!rect || !exists(c, hwnd))
        return 0;
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(d, hwnd, c.root(), rect->left, rect->top, &x, &y, &child);
    const int width = qMax(1, rect->right - rect->left);
    const int height = qMax(1, rect->bottom - rect->top);
    const QRect edges[4] = { QRect(x, y, width, 1), QRect(x, y + height - 1, width, 1),
        QRect(x, y, 1, height), QRect(x + width - 1, y, 1, height) };
    for (int i = 0; i < 4; ++i) {
        if (!g_outline[i]) {
            XSetWindowAttributes attributes = {};
            attributes.override_redirect = True;
            attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
            g_outline[i] = XCreateWindow(d, c.root(), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        }
        XMoveResizeWindow(d, g_outline[i], edges[i].x(), edges[i].y(), unsigned(edges[i].width()),
            unsigned(edges[i].height()));
        XMapRaised(d, g_outline[i]);
    }
    g_outlined = hwnd;
    XFlush(d);
    return 1;
}

BOOL RedrawWindow(HWND hwnd)
{
    DESKTOP_LOCK(0)
    if (g_outlined == hwnd) {
        hideOutline(d);
        XFlush(d);
    }
    return exists(c, hwnd);
}

HWND WindowFromPoint(POINT point)
{
    DESKTOP_LOCK(0)
    // The outline is ours and not what the pointer is over.
    hideOutline(d);
    Window current = c.root();
    Window top = 0;
    bool inClient = false;
    for (;;) {
        int x = 0;
        int y = 0;
        Window child = 0;
        if (!XTranslateCoordinates(d, c.root(), current, point.x, point.y, &x, &y, &child) || !child)
            break;
        if (!top)
            top = child;
        current = child;
        inClient = inClient || hasWmState(c, HWND(current));
    }
    if (current == c.root())
        return 0;
    if (inClient)
        return HWND(current);
    // Over a frame's decoration: the frame's client stands for it.
    QList<Window> pending { top };
    while (!pending.isEmpty()) {
        const Window w = pending.takeFirst();
        if (hasWmState(c, HWND(w)))
            return HWND(w);
        pending << childrenOf(d, w);
    }
    return HWND(current);
}

QList<HWND> TopLevelWindows(bool hidden)
{
    DESKTOP_LOCK(QList<HWND>())
    const QList<HWND> clients = clientList(c);
    QList<HWND> list;
    for (HWND w : clients) {
        XWindowAttributes attributes;
        if (exists(c, w, &attributes) && (hidden || attributes.map_state == IsViewable))
            list << w;
    }
    if (hidden) {
        // Withdrawn windows sit directly under the root again, unmanaged.
        for (Window w : childrenOf(d, c.root())) {
            if (clients.contains(HWND(w)) || w == c.replyWindow())
                continue;
            XWindowAttributes attributes;
            if (!exists(c, HWND(w), &attributes) || attributes.override_redirect
                || attributes.c_class == InputOnly)
                continue;
            bool ok = false;
            c.property(w, XA_WM_CLASS, XA_STRING, 8, &ok);
            if (ok && attributes.map_state != IsViewable)
                list << HWND(w);
        }
    }
    return list;
}

QList<HWND> ChildWindows(HWND hwnd)
{
    DESKTOP_LOCK(QList<HWND>())
    QList<HWND> list;
    if (!exists(c, hwnd))
        return list;
    for (Window w : childrenOf(d, hwnd)) {
        list << HWND(w);
        list << ChildWindows(HWND(w));
    }
    return list;
}

QString WindowExecutable(HWND hwnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (!pid)
        return QString();
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

namespace
{
HWND findAmong(const QList<HWND>& candidates, HWND childAfter, const QString& className, const QString& title)
{
    const int start = childAfter ? candidates.indexOf(childAfter) + 1 : 0;
    if (childAfter && start == 0)
        return 0;
    for (int i = start; i < candidates.size(); ++i) {
        const HWND w = candidates.at(i);
        if ((className.isEmpty() || GetClassName(w) == className)
            && (title.isEmpty() || GetWindowText(w) == title))
            return w;
    }
    return 0;
}
} // namespace

HWND FindWindowEx(HWND parent, HWND childAfter, const QString& className, const QString& title)
{
    // A program's controls, each asked for its role and text: all of it within one call limit.
    const AccessibilityBudget budget;
    QList<HWND> candidates;
    if (!parent) {
        DesktopConnection& c = DesktopConnection::instance();
        QMutexLocker locker(&c.mutex());
        if (!c.display())
            return 0;
        if (screenSaverRunning(c.display()))
            candidates << ScreenSaverWindow;
        candidates << TopLevelWindows(true);
    } else if (IsAccessibleHandle(parent)) {
        return findAmong(AccessibleDescendants(parent), childAfter, className, title);
    } else {
        DESKTOP_LOCK(0)
        if (!exists(c, parent))
            return 0;
        for (Window w : childrenOf(d, parent))
            candidates << HWND(w);
    }
    if (IsAccessibleHandle(childAfter))
        return findAmong(AccessibleDescendants(parent), childAfter, className, title);
    const HWND found = findAmong(candidates, childAfter, className, title);
    // Toolkits that draw their controls inside the one window: the controls stand for children
    // in a search by class or title (not when the X windows alone are walked).
    if (!found && parent && !childAfter && (!className.isEmpty() || !title.isEmpty()))
        return findAmong(AccessibleDescendants(parent), 0, className, title);
    return found;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (IsAccessibleHandle(hwnd))
        return accessibleResult(
            [&] { return AccessibleWindow::deliver(hwnd, msg, wParam, lParam, nullptr); });
    DESKTOP_LOCK(0)
    return deliver(c, hwnd, msg, wParam, lParam, -1, nullptr);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (IsAccessibleHandle(hwnd)) {
        LRESULT result = 0;
        accessibleResult([&] { return AccessibleWindow::deliver(hwnd, msg, wParam, lParam, &result); });
        return result;
    }
    DESKTOP_LOCK(0)
    LRESULT result = 0;
    deliver(c, hwnd, msg, wParam, lParam, 1000, &result);
    return result;
}

BOOL SendMessageTimeout(
    HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs, LRESULT* result)
{
    Q_UNUSED(flags)
    if (IsAccessibleHandle(hwnd))
        return accessibleResult([&] { return AccessibleWindow::deliver(hwnd, msg, wParam, lParam, result); });
    DESKTOP_LOCK(0)
    return deliver(c, hwnd, msg, wParam, lParam, int(qMin<UINT>(timeoutMs, 3600000)), result);
}

QString SendMessageGetText(HWND hwnd, int limit)
{
    if (limit <= 0)
        return QString();
    return GetWindowText(hwnd).left(limit - 1);
}

int AppCommandForKeysym(const QString& keysym)
{
    for (const AppKey& key : appKeys)
        if (keysym == QLatin1String(key.keysym))
            return key.command;
    return 0;
}
