#pragma once

// The operating-system calls of the system actions: power, monitor and screen saver, removable
// media and the legacy sound mapper, with the Windows names and constants the actions use.
//
// Power goes to logind on the system bus, not interactive: shutdown and power-off are PowerOff,
// reboot is Reboot, log-off terminates the session this process runs in. polkit decides whether
// the caller may; a refusal is a failed call.
// Media goes to udisks2 on the system bus (eject) and to the drive itself (closing the tray,
// which udisks2 cannot do). A drive is named by its device path (/dev/sr0), its mount point or
// its device name (sr0); an empty name means /dev/sr0.
// The monitor broadcasts use DPMS where the X server offers it, else its screen saver.

#include "desktop/windows.h"

#include <QString>

enum : UINT {
    EWX_LOGOFF = 0,
    EWX_SHUTDOWN = 1,
    EWX_REBOOT = 2,
    EWX_POWEROFF = 8,
};

enum : WPARAM { SC_MONITORPOWER = 0xF170 };

constexpr HWND HWND_BROADCAST = 0xFFFF;

// Every privilege is left to polkit: there is no token to adjust, so this always succeeds.
bool EnablePrivilege(const QString& name, bool enable);
BOOL ExitWindowsEx(UINT flags, DWORD reason);

// WM_SYSCOMMAND to every top-level window: SC_MONITORPOWER (lParam 2 off, -1 on, 1 low power)
// and SC_SCREENSAVE act on the display itself; anything else goes to each top-level window.
LRESULT BroadcastSystemMessage(UINT msg, WPARAM wParam, LPARAM lParam);

// The device node a drive name stands for ("" when it cannot be told).
QString DriveDevicePath(const QString& drive);
// Unmounts the drive's file system, if mounted, and ejects the drive through udisks2; true only
// when the eject call succeeded.
bool EjectDrive(const QString& drive);
// Closes the tray of an optical drive; false when the node cannot be opened or refuses.
bool LoadDrive(const QString& drive);

// The legacy sound mapper's preferred devices, kept per user ("Playback", "Record").
bool SetSoundMapperValue(const QString& value, const QString& deviceName);
QString SoundMapperValue(const QString& value);
