#include "desktop/windows.h"

#include <QMutexLocker>
#include <QSize>
#include <ctime>

#include "desktopconnection.h"
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

namespace
{

// The primary RandR output's size, else the whole screen's.
QSize primarySize(Display* d)
{
    const Window root = DefaultRootWindow(d);
    QSize size(DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
    int event = 0;
    int error = 0;
    if (!XRRQueryExtension(d, &event, &error))
        return size;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, root);
    if (!resources)
        return size;
    RROutput primary = XRRGetOutputPrimary(d, root);
    if (!primary && resources->noutput > 0)
        primary = resources->outputs[0];
    if (primary) {
        XRROutputInfo* output = XRRGetOutputInfo(d, resources, primary);
        if (output && output->crtc) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, resources, output->crtc);
            if (crtc && crtc->width && crtc->height)
                size = QSize(int(crtc->width), int(crtc->height));
            if (crtc)
                XRRFreeCrtcInfo(crtc);
        }
        if (output)
            XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return size;
}

int g_cursorCounter = 0;

// Windows virtual keys the system presses, as X key symbols.
KeySym keysymOf(quint8 vk)
{
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return KeySym(vk >= 'A' ? vk + ('a' - 'A') : vk);
    switch (vk) {
    case 0x08:
        return XK_BackSpace;
    case 0x09:
        return XK_Tab;
    case 0x0D:
        return XK_Return;
    case 0x10:
        return XK_Shift_L;
    case 0x11:
        return XK_Control_L;
    case 0x12:
        return XK_Alt_L;
    case 0x1B:
        return XK_Escape;
    case 0x20:
        return XK_space;
    case 0x25:
        return XK_Left;
    case 0x26:
        return XK_Up;
    case 0x27:
        return XK_Right;
    case 0x28:
        return XK_Down;
    case 0x2E:
        return XK_Delete;
    case 0x5B:
        return XK_Super_L;
    default:
        return NoSymbol;
    }
}

void wheel(Display* d, int delta)
{
    const unsigned button = delta > 0 ? 4 : 5;
    for (int i = 0; i < qMax(1, qAbs(delta) / 120) && delta != 0; ++i) {
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
    }
}

} // namespace

int GetSystemMetrics(int index)
{
    DesktopConnection& c = DesktopConnection::instance();
    QMutexLocker locker(&c.mutex());
    if (!c.display())
        return 0;
    const QSize size = primarySize(c.display());
    switch (index) {
    case SM_CXSCREEN:
        return size.width();
    case SM_CYSCREEN:
        return size.height();
    default:
        return 0;
    }
}

void SendMouseMoveAbsolute(int dx, int dy)
{
    DesktopConnection& c = DesktopConnection::instance();
    QMutexLocker locker(&c.mutex());
    Display* d = c.display();
    if (!d)
        return;
    const QSize size = primarySize(d);
    // Normalised units back to pixels, rounded so that a move to x and back lands on x.
    const int x = int((qint64(dx) * size.width() + 32767) / 65535);
    const int y = int((qint64(dy) * size.height() + 32767) / 65535);
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XFlush(d);
}

void mouse_event(DWORD flags, int dx, int dy, DWORD data, qintptr extraInfo)
{
    Q_UNUSED(extraInfo)
    if (flags & MOUSEEVENTF_MOVE) {
        if (flags & MOUSEEVENTF_ABSOLUTE) {
            SendMouseMoveAbsolute(dx, dy);
        } else {
            DesktopConnection& c = DesktopConnection::instance();
            QMutexLocker locker(&c.mutex());
            if (c.display())
                XTestFakeRelativeMotionEvent(c.display(), dx, dy, CurrentTime);
        }
    }
    DesktopConnection& c = DesktopConnection::instance();
    QMutexLocker locker(&c.mutex());
    Display* d = c.display();
    if (!d)
        return;
    const struct {
        DWORD flag;
        unsigned button;
        bool press;
    } buttons[] = {
        { MOUSEEVENTF_LEFTDOWN, 1, true },
        { MOUSEEVENTF_LEFTUP, 1, false },
        { MOUSEEVENTF_RIGHTDOWN, 3, true },
        { MOUSEEVENTF_RIGHTUP, 3, false },
        { MOUSEEVENTF_MIDDLEDOWN, 2, true },
        { MOUSEEVENTF_MIDDLEUP, 2, false },
    };
    for (const auto& b : buttons)
        if (flags & b.flag)
            XTestFakeButtonEvent(d, b.button, b.press ? True : False, CurrentTime);
    if (flags & MOUSEEVENTF_WHEEL)
        wheel(d, int(qint32(data)));
    XFlush(d);
}

void keybd_event(quint8 virtualKey, quint8 scanCode, DWORD flags, qintptr extraInfo)
{
    Q_UNUSED(scanCode)
    Q_UNUSED(extraInfo)
    DesktopConnection& c = DesktopConnection::instance();
    QMutexLocker locker(&c.mutex());
    Display* d = c.display();
    const KeySym sym = keysymOf(virtualKey);
    const KeyCode code = d && sym != NoSymbol ? XKeysymToKeycode(d, sym) : 0;
    if (!code)
        return;
    XTestFakeKeyEvent(d, code, (flags & KEYEVENTF_KEYUP) ? False : True, CurrentTime);
    XFlush(d);
}

BOOL GetCursorPos(POINT* point)
{
    DesktopConnection& c = DesktopConnection::instance();
    QMutexLocker locker(&c.mutex());
    Display* d = c.display();
    if (!d || !point)
        return 0;
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d, c.root(), &root, &child, &x, &y, &wx, &wy, &mask))
        return 0;
    *point = POINT { x, y };
    return 1;
}

int ShowCursor(BOOL show)
{
    DesktopConnection& c = DesktopConnection::instance();
    QMutexLocker locker(&c.mutex());
    Display* d = c.display();
    const int before = g_cursorCounter;
    g_cursorCounter += show ? 1 : -1;
    // The cursor shows while the counter is 0 or more.
    if (d && (before >= 0) != (g_cursorCounter >= 0)) {
        if (g_cursorCounter >= 0)
            XFixesShowCursor(d, c.root());
        else
            XFixesHideCursor(d, c.root());
        XFlush(d);
    }
    return g_cursorCounter;
}

BOOL SystemParametersInfo(UINT action, UINT uiParam, int* param, UINT winIni)
{
    Q_UNUSED(winIni)
    DesktopConnection& c = DesktopConnection::instance();
    QMutexLocker locker(&c.mutex());
    Display* d = c.display();
    if (!d)
        return 0;
    int timeout = 0;
    int interval = 0;
    int blanking = 0;
    int exposures = 0;
    XGetScreenSaver(d, &timeout, &interval, &blanking, &exposures);
    switch (action) {
    case SPI_GETSCREENSAVEACTIVE:
        if (param)
            *param = timeout != 0 ? 1 : 0;
        return 1;
    case SPI_SETSCREENSAVEACTIVE: {
        // Turning it on again restores the server's usual ten minutes.
        const int wanted = uiParam ? (timeout != 0 ? timeout : 600) : 0;
        XSetScreenSaver(d, wanted, interval, blanking, exposures);
        XFlush(d);
        return 1;
    }
    default:
        c.setLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
}

DWORD GetTickCount()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return DWORD(quint64(now.tv_sec) * 1000 + quint64(now.tv_nsec) / 1000000);
}
