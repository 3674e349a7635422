#pragma once

namespace Meshlink
{

// Every time-out, retry delay and poll interval of the stack, in ms. Tests shorten them by
// changing current() before they build the objects that read them.
struct StackTimings {
    int sendDataTimeout = 3000;
    int sendDataRetryDelay = 500;
    int nodeInfoTimeout = 2500;
    int nodeInfoRetryDelay = 500;
    int miscTimeout = 1000;
    int miscRetryDelay = 250;
    int commandTimeout = 2500;
    int secureCommandTimeout = 6000;
    int secureShortTimeout = 5000;
    int queueGap = 5;
    int connectDelay = 500;
    int secureInclusionWindow = 10000;
    int nonceRequestTimeout = 10000;
    int nonceLifetime = 10000;
    int switchAllTimeout = 1000;
    int switchAllRetryDelay = 100;
    int hidIdlePoll = 100;
    int hidFastPoll = 10;
    int hidFastCycles = 10;
    // An unfinished data frame is dropped when its last byte has not come this long after its SOF.
    int frameReceiveTimeout = 1500;
    // A message returned by a plug-in device that was not ready is sent again this much later.
    int bounceDelay = 1000;
    // A controller whose port cannot be opened, or that does not answer its initialisation, is
    // tried again after this long, doubled with every failure in a row up to the ceiling.
    int reopenDelay = 5000;
    // Learn mode and node inclusion or exclusion wait for a person at another device, but hold
    // the chip's request queue meanwhile: they end by themselves this long after they began.
    int modeLimit = 60000;
    // After the request that ends such a mode, its acknowledgement or final status is awaited
    // this long at most.
    int modeStopLimit = 3000;
    int reopenMaxDelay = 60000;

    static StackTimings& current();
};

} // namespace Meshlink
