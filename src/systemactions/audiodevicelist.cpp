#include "audiodevicelist.h"

#include "shared/boundedread.h"
#include "shared/streamhelpers.h"

QByteArray writeAudioDeviceList(const AudioDeviceList& devices)
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    *stream << qint32(devices.size());
    for (const rAudioDevice& device : devices)
        *stream << device.id << device.name << qint32(device.channels) << device.playback;
    stream.reset();
    return bytes;
}

bool readAudioDeviceList(QByteArray bytes, AudioDeviceList* devices)
{
    auto stream = Nortavex::makeStream(bytes, QIODevice::ReadOnly);
    // Each entry is at least two texts' lengths, a number and a flag.
    quint32 count = 0;
    if (!Nortavex::BoundedRead::readFittingCount(*stream, 4 + 4 + 4 + 1, count))
        return false;
    AudioDeviceList list;
    for (quint32 i = 0; i < count; ++i) {
        rAudioDevice device;
        qint32 channels = 0;
        if (!Nortavex::BoundedRead::readValues(*stream, device.id, device.name, channels, device.playback))
            return false;
        device.channels = channels;
        list << device;
    }
    *devices = list;
    return true;
}
