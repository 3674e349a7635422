#pragma once

#include <QLoggingCategory>

// Diagnostics of the engine library (QT_LOGGING_RULES="zandor.engine.debug=false" silences them).
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
