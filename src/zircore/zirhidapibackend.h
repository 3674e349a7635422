#pragma once

#include "zirhidbackend.h"

// The transceivers as hidapi (hidraw) sees them.
class ZIRHidapiBackend : public ZIRHidBackend
{
public:
    ZIRHidapiBackend();
    ~ZIRHidapiBackend() override;

    QList<ZIRHidDeviceInfo> enumerate() override;
    ZIRHidDevicePtr open(const QString& path) override;
};
