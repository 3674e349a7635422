#include "irbaselogging.h"

Q_LOGGING_CATEGORY(lcIrBase, "zandor.irbase")
