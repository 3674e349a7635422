#pragma once

#include <QLoggingCategory>

// Diagnostics of service control.
Q_DECLARE_LOGGING_CATEGORY(lcQtService)
