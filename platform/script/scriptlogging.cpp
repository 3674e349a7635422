#include "scriptlogging.h"

Q_LOGGING_CATEGORY(lcScript, "zandor.script")
