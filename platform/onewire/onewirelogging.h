#pragma once

#include "shared/inlinelogging.h"

// Diagnostics of the 1-Wire adapter layer.
ZANDOR_INLINE_LOGGING_CATEGORY(lcOneWire, "zandor.onewire")
