#include "qtservicelogging.h"

Q_LOGGING_CATEGORY(lcQtService, "zandor.qtservice")
