#pragma once

#include <QLoggingCategory>

// Diagnostics of the 1-Wire adapter layer.
inline const QLoggingCategory& lcOneWire()
{
    static const QLoggingCategory category("zandor.onewire");
    return category;
}
