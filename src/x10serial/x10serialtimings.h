#pragma once

#include <QDateTime>

#include <functional>

// Times of the X10 serial engine in one place, so tests can shorten them.
struct X10serialTimings {
    // A current transaction older than this is dropped as hung.
    int hungMs = 2500;
    // Delay between attempts to open (or reopen) the port.
    int reopenMs = 5000;
    // While a transaction is current the queue is checked this often, so a silent interface
    // still gets its command reported as failed.
    int watchdogMs = 2500;
    // Local time for the clock packet after a power failure.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};
