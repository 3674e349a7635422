#pragma once

// The window hook: while installed, every top-level window that appears, goes away or becomes
// active is reported as one UDP datagram to 127.0.0.1:port:
//   byte 0   0
//   byte 1   kind: 1 window created, 2 window closed, 4 window activated
//   byte 2+  full path of the program that owns the window, UTF-16 little-endian, ended by a
//            zero code unit
// A watcher thread with its own X connection follows the window manager's client list and active
// window. One hook per port on the display: the hook holds an X selection named after the port,
// and setupHook on a port that another process (or this one) already hooks returns false, so that
// each event is reported once. Without a display setupHook returns false.
bool setupHook(int port);
// Stops the watcher and releases the port; false when no hook was installed.
bool closeHook();
