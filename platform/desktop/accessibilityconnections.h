#pragma once

// The library's connections to programs, kept on the worker's own main context. Worker thread only.
#include <atspi/atspi.h>

namespace Accessibility
{

// The library opens a program's own connection on the process's default main context, which the
// GUI thread's loop runs: that loop would read its socket, hand out its messages and fire the
// time-outs of the calls waited on here, each thread freeing what the other still uses. The
// library's call that attaches it is taken over (accessibilityconnections.cpp), so that it goes
// on the worker's context at once; where that cannot be (the library bound to its own call), the
// connection of the accessible's program is moved there before it is used.
void own(AtspiAccessible* accessible);
// The same for every program met so far, after the library may have opened a connection (when
// it has handled the answers that arrived).
void ownKnown();

} // namespace Accessibility
