#pragma once

#include <QLoggingCategory>

// Diagnostics of the front end.
inline const QLoggingCategory& lcFrontEnd()
{
    static const QLoggingCategory category("zandor.frontend");
    return category;
}
