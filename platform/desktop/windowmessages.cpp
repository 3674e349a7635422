#include "desktop/windowmessages.h"

#include "desktopconnection.h"

#include <QMutexLocker>

#include <xcb/xcb.h>

bool DecodeWindowMessage(
    const QByteArray& eventType, void* nativeMessage, UINT* msg, WPARAM* wParam, LPARAM* lParam)
{
    if (eventType != "xcb_generic_event_t" || !nativeMessage)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(nativeMessage);
    if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
        return false;
    auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
    if (message->format != 32)
        return false;
    Atom type = 0;
    {
        DesktopConnection& c = DesktopConnection::instance();
        QMutexLocker locker(&c.mutex());
        if (!c.display())
            return false;
        type = c.atom("_ZANDOR_WM_MESSAGE");
    }
    if (message->type != type)
        return false;
    const quint32* data = message->data.data32;
    if (msg)
        *msg = data[0];
    if (wParam)
        *wParam = WPARAM(data[1]);
    if (lParam)
        *lParam = LPARAM(qint32(data[2]));
    return true;
}
