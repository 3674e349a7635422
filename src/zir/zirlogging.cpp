#include "zirlogging.h"

Q_LOGGING_CATEGORY(lcZir, "zandor.zir")
