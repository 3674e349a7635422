#include "zandor/izandor6private.h"

// Plug-ins ask the host's queryInterface for this id; the text itself is ours.
const QString IZandor6Private::interfaceId = QStringLiteral("com.nortavex.IZandor6Private/6.0");
