#pragma once

#include <QLoggingCategory>

// Diagnostics of this plug-in, one category for the whole library.
inline const QLoggingCategory& lcUirtlink()
{
    static const QLoggingCategory category("zandor.uirtlink");
    return category;
}
