#pragma once

// The plot widget of the learning dialogs, taken from the system's QCustomPlot 2.1 for Qt 5.
// Callers include this header rather than the library's own.
#include <qcustomplot.h>

namespace Nortavex
{

// Fixed distance between the major ticks of an axis (older plot code set this on the axis
// itself; QCustomPlot 2 wants a ticker for it).
void setAxisTickStep(QCPAxis* axis, double step);

} // namespace Nortavex
