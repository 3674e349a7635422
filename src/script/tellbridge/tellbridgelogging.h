#pragma once

#include "shared/inlinelogging.h"

// Diagnostics of the TellStick Lua module.
ZANDOR_INLINE_LOGGING_CATEGORY(lcTellbridge, "zandor.tellbridge")
