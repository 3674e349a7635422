#pragma once

#include <QLoggingCategory>

// Diagnostics of the infrared base library.
Q_DECLARE_LOGGING_CATEGORY(lcIrBase)
