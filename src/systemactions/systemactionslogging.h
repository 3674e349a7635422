#pragma once

#include <QLoggingCategory>

// Diagnostics of this plug-in, one category for the whole library.
inline const QLoggingCategory& lcSystemActions()
{
    static const QLoggingCategory category("zandor.systemactions");
    return category;
}
