#pragma once

#include <QLoggingCategory>

// Diagnostics of the infrared transceiver library.
Q_DECLARE_LOGGING_CATEGORY(lcZircore)
