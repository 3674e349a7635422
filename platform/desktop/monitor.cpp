#include "desktop/system.h"
#include "desktopconnection.h"

#include <QMutexLocker>

// The X extension headers name a type BOOL of their own; keep it apart from the layer's.
#define BOOL XBOOL
#include <X11/extensions/dpms.h>
#undef BOOL

namespace
{
// Monitor power: DPMS when the server can, else blank with the screen saver.
void monitorPower(Display* d, LPARAM level)
{
    int event = 0;
    int error = 0;
    const bool dpms = DPMSQueryExtension(d, &event, &error) && DPMSCapable(d);
    if (level == -1) {
        if (dpms)
            DPMSForceLevel(d, DPMSModeOn);
        XForceScreenSaver(d, ScreenSaverReset);
        return;
    }
    if (dpms) {
        DPMSEnable(d);
        DPMSForceLevel(d, level == 2 ? DPMSModeOff : DPMSModeStandby);
        return;
    }
    XForceScreenSaver(d, ScreenSaverActive);
}
} // namespace

LRESULT BroadcastSystemMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SYSCOMMAND && (wParam == SC_MONITORPOWER || wParam == SC_SCREENSAVE)) {
        DesktopConnection& x = DesktopConnection::instance();
        QMutexLocker lock(&x.mutex());
        Display* d = x.display();
        if (!d)
            return 0;
        if (wParam == SC_MONITORPOWER)
            monitorPower(d, lParam);
        else
            XForceScreenSaver(d, ScreenSaverActive);
        XSync(d, False);
        return 0;
    }
    for (HWND window : TopLevelWindows(false))
        SendMessage(window, msg, wParam, lParam);
    return 0;
}
