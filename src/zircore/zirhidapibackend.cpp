#include "zirhidapibackend.h"

#include "zirhidapidevice.h"

#include <hidapi.h>

#include "zircorelogging.h"
#include <QDebug>

namespace
{

QString fromWide(const wchar_t* text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

} // namespace

ZIRHidapiBackend::ZIRHidapiBackend()
{
    if (hid_init() != 0)
        qCDebug(lcZircore) << "ZIRHidapiBackend::ZIRHidapiBackend / hid_init failed";
}

// hid_exit is left out on purpose: other parts of the process may still use hidapi.
ZIRHidapiBackend::~ZIRHidapiBackend() = default;

QList<ZIRHidDeviceInfo> ZIRHidapiBackend::enumerate()
{
    QList<ZIRHidDeviceInfo> result;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* entry = list; entry; entry = entry->next) {
        ZIRHidDeviceInfo info;
        info.path = QString::fromLocal8Bit(entry->path);
        info.serial = fromWide(entry->serial_number);
        info.vendorId = entry->vendor_id;
        info.productId = entry->product_id;
        info.release = entry->release_number;
        info.usagePage = entry->usage_page;
        info.usage = entry->usage;
        info.interfaceNumber = entry->interface_number;
        result.append(info);
    }
    hid_free_enumeration(list);
    return result;
}

ZIRHidDevicePtr ZIRHidapiBackend::open(const QString& path)
{
    hid_device* handle = hid_open_path(path.toLocal8Bit().constData());
    if (!handle)
        return nullptr;
    return ZIRHidDevicePtr(new ZIRHidapiDevice(handle));
}
