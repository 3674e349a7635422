#pragma once

#include <QLoggingCategory>

// Diagnostics of the desktop layer (defined beside the display connection).
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)
