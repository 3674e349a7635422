#pragma once

#include <QDateTime>

#include <functional>

// Times of the X10 serial engine in one place, so tests can shorten them.
struct X10serialTimings {
    // A current transaction older than this is dropped as hung; a command that waits this long
    // for a port that cannot be opened fails too.
    int hungMs = 2500;
    // Delay before the next attempt to open the port after a failed one; while the port stays
    // unopenable the delay doubles up to the longest. An attempt on a missing port costs next to
    // nothing, and a user who plugs the interface back waits at most the longest.
    int reopenMs = 1000;
    int longestReopenMs = 4000;
    // The first attempt after the port was lost, and the attempt for a command given while it is
    // away: soon, as an adapter pulled by mistake is usually back at once and the user waits.
    int promptReopenMs = 250;
    // While a transaction is current the queue is checked this often, so a silent interface
    // still gets its command reported as failed.
    int watchdogMs = 2500;
    // Local time for the clock packet after a power failure.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};
