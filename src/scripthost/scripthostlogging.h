#pragma once

#include <QLoggingCategory>

// Diagnostics of this plug-in, one category for the whole library.
inline const QLoggingCategory& lcScriptHost()
{
    static const QLoggingCategory category("zandor.scripthost");
    return category;
}
