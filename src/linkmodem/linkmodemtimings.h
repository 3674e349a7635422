#pragma once

// Every time constant of the modem stack in one place, so that tests can run it with short
// times. Production code reads LinkmodemTimings::current(); a test changes it before it
// builds the objects under test and calls reset() afterwards.
struct LinkmodemTimings {
    int pacingMs = 25; // least gap between paced modem sends and after the last received command
    int modemReplyMs = 4000; // modem echo wait of a device message's modem transaction
    int modemCommandMs = 4000; // modem echo wait of the controller's own modem commands
    int resetReplyMs = 30000; // the modem's factory reset answers slowly
    int walkStepMs = 500; // one step of the modem link-table walk
    int walkRestartMs = 1000; // walk restart after the table changed under it (a linking completed)
    int deviceReplyMs = 4000; // device answer after the modem accepted the message
    int stateDebounceMs = 1000; // state push to the front ends after the last trigger
    int statisticsMs = 60000; // statistics push interval
    int reopenAfterLossMs = 1000; // reopen after the transport closed or failed
    int reopenAfterOpenFailureMs = 5000; // reopen after the serial port could not be opened
    int reopenMaxMs = 60000; // ceiling of the reopen and info-query waits, doubled per failure
    // Ceiling of the reopen waits after a line that was up went away: the user who plugs the
    // modem back waits for it, and trying a missing port costs nothing.
    int reopenLostMaxMs = 5000;
    int infoRetryMs = 1000; // new info query after the modem refused or did not answer one
    int lineQuietMs = 200; // a query's short refusal is told from its longer answer by a quiet line
    int minderRetryMs = 1000; // node minder: pause after a failed step before it is tried again
    int minderTries = 11; // node minder: attempts of one step before the device counts as failed
    int minderMaxRetryMs = 300000; // node minder: the pause after a failure doubles up to this
    // A modem that is not ready (NAK) is given a pause before the command goes out again, as the
    // modem's guide asks for; these refusals do not count as tries of the message itself.
    int modemBusyPauseMs = 300;
    int modemBusyTries = 20; // modem-busy refusals of one message before it is given up
    // A busy modem answers Get First and Get Next with the bytes of "no table" and "no more
    // records": the end of a walk is believed only when the same question, asked again after
    // this pause, gets the same answer this many times in a row; more times (a busy spell of a
    // few seconds) when that end would leave out a device the controller knows.
    int walkEndConfirmMs = 300;
    int walkEndConfirms = 3;
    int walkEndConfirmsLosingDevice = 10;
    // A read counts as whole when two walks in a row agree (and it lists every known device);
    // the table is walked at most this many times before it counts as not read whole.
    int tableReadsMax = 4;

    static LinkmodemTimings& current();
    static void reset();
};
