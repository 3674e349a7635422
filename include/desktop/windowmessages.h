#pragma once

// Window messages that other windows post to a window of this process, and the media keys that
// stand for application commands. See windows.h for how messages travel.

#include "desktop/windows.h"

#include <QByteArray>
#include <QString>

enum : UINT {
    WM_GETTEXTLENGTH = 0x000E,
    BM_CLICK = 0x00F5,
    WM_COMMAND = 0x0111,
    WM_USER = 0x0400,
};

// Decodes a native event handed to QWidget::nativeEvent: true when it is a message posted or
// sent with PostMessage/SendMessage to one of this process's windows, then with its message id,
// wParam (unsigned 32 bits) and lParam (signed 32 bits).
bool DecodeWindowMessage(
    const QByteArray& eventType, void* nativeMessage, UINT* msg, WPARAM* wParam, LPARAM* lParam);

// The application command (WM_APPCOMMAND number) a key of this name stands for, as WM_APPCOMMAND
// replays it; 0 for any other key.
int AppCommandForKeysym(const QString& keysym);
