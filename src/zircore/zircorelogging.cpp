#include "zircorelogging.h"

Q_LOGGING_CATEGORY(lcZircore, "zandor.zircore")
