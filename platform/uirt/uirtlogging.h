#pragma once

#include "shared/inlinelogging.h"

// Diagnostics of the USB-UIRT driver layer.
ZANDOR_INLINE_LOGGING_CATEGORY(lcUirt, "zandor.uirt")
