#pragma once

#include "zandor/izandor6.h"
#include "zandor/izandor6private.h"

// The host's private interface, referenced for the caller; null when the host has none.
inline IZandor6Private* queryHostPrivate(IZandor6* host)
{
    if (!host)
        return nullptr;
    return static_cast<IZandor6Private*>(host->queryInterface(IZandor6Private::interfaceId, nullptr));
}
