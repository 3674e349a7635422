#include "tellduslogging.h"

Q_LOGGING_CATEGORY(lcTelldus, "zandor.telldus")
