// Bytes of any content as the audio device list: a list reads whole or not at all, and what
// reads writes back to bytes that read to the same list.
#include "audiodevicelist.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    AudioDeviceList list;
    list << rAudioDevice { QStringLiteral("kept"), QString(), 1, true };
    const AudioDeviceList before = list;
    if (!readAudioDeviceList(bytes, &list)) {
        if (list.size() != 1 || list.first().id != before.first().id)
            std::abort();
        return 0;
    }
    AudioDeviceList again;
    if (!readAudioDeviceList(writeAudioDeviceList(list), &again) || again.size() != list.size())
        std::abort();
    for (int i = 0; i < list.size(); ++i)
        if (again.at(i).id != list.at(i).id || again.at(i).name != list.at(i).name
            || again.at(i).channels != list.at(i).channels || again.at(i).playback != list.at(i).playback)
            std::abort();
    return 0;
}
