#pragma once

#include <QLoggingCategory>

// Diagnostics of the ZIR plug-in.
Q_DECLARE_LOGGING_CATEGORY(lcZir)
