#include "commonuilogging.h"

Q_LOGGING_CATEGORY(lcCommonUi, "zandor.commonui")
