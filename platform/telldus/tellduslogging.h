#pragma once

#include <QLoggingCategory>

// Diagnostics of the TellStick layer.
Q_DECLARE_LOGGING_CATEGORY(lcTelldus)
