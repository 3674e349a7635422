#pragma once

#include "shared/inlinelogging.h"

// Diagnostics of this plug-in, one category for the whole library.
ZANDOR_INLINE_LOGGING_CATEGORY(lcSystemActions, "zandor.systemactions")
