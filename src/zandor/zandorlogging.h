#pragma once

#include "shared/inlinelogging.h"

// Diagnostics of the front end.
ZANDOR_INLINE_LOGGING_CATEGORY(lcFrontEnd, "zandor.frontend")
