#pragma once

// Programs that leave the calls on the bus unanswered. Worker thread only.
#include <atspi/atspi.h>

#include "desktop/windows.h"

namespace Accessibility
{

// Whether the job may call the program with this pid. False (counted as a call unanswered) for a
// program that is stopped (its caller waits for it to go on, up to the limit), or that left a call
// unanswered, or was given up on while stopped, and has not answered since the short call that
// checks on it: the commands queued behind such a program fail at once, not after a time-out
// each. `accessible`, when given, is one of its objects (its name on the bus, for that check).
bool answering(DWORD pid, AtspiAccessible* accessible = nullptr);
// The program the job works on, as soon as one of its objects is known.
void meet(AtspiAccessible* accessible);
// When a job starts; at its end (see accessibilityworker.h), with the calls of it that went
// unanswered: the program it asked is remembered as silent when any did.

// Stopped by a signal or a debugger: it answers nothing until it goes on. Any thread.
bool processStopped(DWORD pid);

} // namespace Accessibility
