#pragma once

#include <QLoggingCategory>

// Diagnostics of the Lua services.
Q_DECLARE_LOGGING_CATEGORY(lcScript)
