#pragma once

#include <QLoggingCategory>

// Diagnostics of the Z-Wave stack; raw frame traces have their own category, off by default
// (QT_LOGGING_RULES="zandor.meshlink.frames.debug=true" turns them on).
Q_DECLARE_LOGGING_CATEGORY(lcMeshlink)
Q_DECLARE_LOGGING_CATEGORY(lcMeshlinkFrames)
