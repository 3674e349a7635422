#pragma once

#include <QLoggingCategory>

// Diagnostics of this plug-in, one category for the whole library.
inline const QLoggingCategory& lcEventCapture()
{
    static const QLoggingCategory category("zandor.eventcapture");
    return category;
}
