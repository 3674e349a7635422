#pragma once

#include <QLoggingCategory>

// Diagnostics of this plug-in, one category for the whole library.
inline const QLoggingCategory& lcWindowActions()
{
    static const QLoggingCategory category("zandor.windowactions");
    return category;
}
