#include "zandoractionslogging.h"

Q_LOGGING_CATEGORY(lcZandorActions, "zandor.zandoractions")
