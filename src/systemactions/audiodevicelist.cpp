#include "audiodevicelist.h"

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
    qint32 count = 0;
    *stream >> count;
    AudioDeviceList list;
    for (qint32 i = 0; i < count && stream->status() == QDataStream::Ok; ++i) {
        rAudioDevice device;
        qint32 channels = 0;
        *stream >> device.id >> device.name >> channels >> device.playback;
        device.channels = channels;
        if (stream->status() == QDataStream::Ok)
            list << device;
    }
    if (stream->status() != QDataStream::Ok || count < 0)
        return false;
    *devices = list;
    return true;
}
