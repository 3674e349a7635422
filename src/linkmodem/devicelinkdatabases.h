#pragma once

#include "alllinkrecord.h"
#include "insteondevice.h"

#include <QList>
#include <QObject>
#include <functional>

class PLM;

// Reads and writes the link databases of the devices behind a controller, over its device
// session: a device of engine 2 or later one record per extended message, an older one through
// its memory (ManipulateV1ALDBRecord), from the start address its profile gives.
class DeviceLinkDatabases : public QObject
{
    Q_OBJECT
public:
    // Belongs to the controller whose devices it serves.
    explicit DeviceLinkDatabases(PLM* plm);

    // Replaces the device's records with those read; chooses the way by the device's engine.
    void read(InsteonDevicePtr device, std::function<void(bool)> callback);
    void readV2(InsteonDevicePtr device, std::function<void(bool)> callback);
    // Writes the records, each at its own location; chooses the way by the device's engine.
    void write(InsteonDevicePtr device, QList<AllLinkRecordPtr> records, std::function<void(bool)> callback);
    void writeV2Record(InsteonDevicePtr device, QList<AllLinkRecordPtr> records, int index,
        std::function<void(bool)> callback);

private:
    PLM* m_plm;
};
