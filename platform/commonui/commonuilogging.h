#pragma once

#include <QLoggingCategory>

// Diagnostics of the shared user-interface library.
Q_DECLARE_LOGGING_CATEGORY(lcCommonUi)
