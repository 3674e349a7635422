#include "linkmodemlogging.h"

Q_LOGGING_CATEGORY(lcLinkmodem, "zandor.linkmodem")
Q_LOGGING_CATEGORY(lcLinkmodemFrames, "zandor.linkmodem.frames", QtInfoMsg)
