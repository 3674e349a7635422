#include "zirhiddevice.h"

ZIRHidDevice::~ZIRHidDevice() = default;
