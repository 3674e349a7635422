#pragma once

#include <QLoggingCategory>

// Diagnostics of this plug-in, one category for the whole library.
inline const QLoggingCategory& lcIrRemotes()
{
    static const QLoggingCategory category("zandor.irremotes");
    return category;
}
