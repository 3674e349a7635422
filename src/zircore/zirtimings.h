#pragma once

// Every wait of the transceiver stack in one place, so tests can shorten them.
struct ZIRTimings {
    // Longest a worker blocks in one read; bounds how late it sees a stop request.
    int readTimeoutMs = 10;
    // Time a worker gives its queued commands after a read found nothing.
    int eventSliceMs = 10;
    // Period of the manager's search for attached transceivers.
    int discoveryIntervalMs = 10000;
};
