#pragma once

#include <QString>

// Every time constant and the driver library's file in one place, so tests can change them.
struct UirtlinkDefaults {
    // Empty: "libuuirtdrv.so" in the application folder.
    QString libraryPath;
    // Between two attempts to open the transceiver after a failure.
    int retryIntervalMs = 5000;
    // A received code without a repeat for this long is released.
    int releaseMs = 500;

    static UirtlinkDefaults& instance();
    QString library() const;
};
