#include "meshlink/logging.h"

Q_LOGGING_CATEGORY(lcMeshlink, "zandor.meshlink")
Q_LOGGING_CATEGORY(lcMeshlinkFrames, "zandor.meshlink.frames", QtInfoMsg)
