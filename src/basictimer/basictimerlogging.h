#pragma once

#include <QLoggingCategory>

// Diagnostics of this plug-in, one category for the whole library.
inline const QLoggingCategory& lcBasicTimer()
{
    static const QLoggingCategory category("zandor.basictimer");
    return category;
}
