#include "enginelogging.h"

Q_LOGGING_CATEGORY(lcEngine, "zandor.engine")
