#pragma once

#include <QString>

// Every time constant and the driver library's file in one place, so tests can change them.
struct UirtlinkDefaults {
    // Empty: "libuuirtdrv.so" in the application folder.
    QString libraryPath;
    // Between two attempts to open the transceiver after a failure; doubles while it stays away,
    // up to the longest: a user who plugs it back waits at most that.
    int retryIntervalMs = 1000;
    int longestRetryMs = 4000;
    // The first attempt after the transceiver went away: a cable pulled by mistake is usually
    // back at once.
    int promptRetryMs = 250;
    // How often an open transceiver is checked for being there (no exchange with the device).
    int watchMs = 1000;
    // A received code without a repeat for this long is released.
    int releaseMs = 500;

    static UirtlinkDefaults& instance();
    QString library() const;
};
