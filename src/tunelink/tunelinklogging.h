#pragma once

#include <QLoggingCategory>

// Diagnostics of the tunelink library.
Q_DECLARE_LOGGING_CATEGORY(lcTunelink)
