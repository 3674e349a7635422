#pragma once

#include "zirhiddevice.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

// What an enumeration tells about one HID interface.
struct ZIRHidDeviceInfo {
    QString path;
    QString serial;
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 release = 0;
    quint16 usagePage = 0;
    quint16 usage = 0;
    int interfaceNumber = -1;
};

// Access to the HID devices of the machine: list them and open one by path. The system one
// goes through hidapi; tests hand the manager one that plays transceivers over a loopback.
class ZIRHidBackend
{
public:
    virtual ~ZIRHidBackend();

    virtual QList<ZIRHidDeviceInfo> enumerate() = 0;
    // Null when the device cannot be opened.
    virtual ZIRHidDevicePtr open(const QString& path) = 0;

    // The hidapi backend, shared by every manager of the process.
    static QSharedPointer<ZIRHidBackend> system();
};

typedef QSharedPointer<ZIRHidBackend> ZIRHidBackendPtr;
