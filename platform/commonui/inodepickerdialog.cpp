#include "commonui/inodepickerdialog.h"

const QString INodePickerDialog::interfaceId = QStringLiteral("com.nortavex.INodePickerDialog/1.0");
