#include "tunelinklogging.h"

Q_LOGGING_CATEGORY(lcTunelink, "zandor.tunelink")
