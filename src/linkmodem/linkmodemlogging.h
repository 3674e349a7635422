#pragma once

#include <QLoggingCategory>

// Diagnostics of the Insteon modem stack; raw modem traffic has its own category, off by default
// (QT_LOGGING_RULES="zandor.linkmodem.frames.debug=true" turns it on).
Q_DECLARE_LOGGING_CATEGORY(lcLinkmodem)
Q_DECLARE_LOGGING_CATEGORY(lcLinkmodemFrames)
