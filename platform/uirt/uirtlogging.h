#pragma once

#include <QLoggingCategory>

// Diagnostics of the USB-UIRT driver layer.
inline const QLoggingCategory& lcUirt()
{
    static const QLoggingCategory category("zandor.uirt");
    return category;
}
