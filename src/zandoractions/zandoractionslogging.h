#pragma once

#include <QLoggingCategory>

// Diagnostics of the core actions.
Q_DECLARE_LOGGING_CATEGORY(lcZandorActions)
