#include "desktop/legacymixer.h"

#include <QByteArray>
#include <QVector>

#include <alsa/asoundlib.h>

namespace
{

enum Direction { Playback = 0, Capture = 1 };

struct Destination {
    Direction direction;
    snd_mixer_elem_t* master;
    QVector<snd_mixer_elem_t*> sources;
};

struct MixerDevice {
    snd_mixer_t* mixer = nullptr;
    QVector<Destination> destinations;
};

QByteArray deviceName(UINT index)
{
    if (index == 0)
        return QByteArrayLiteral("default");
    int card = -1;
    UINT n = 0;
    while (snd_card_next(&card) == 0 && card >= 0)
        if (++n == index)
            return "hw:" + QByteArray::number(card);
    return QByteArray();
}

bool hasDirection(snd_mixer_elem_t* e, Direction d)
{
    return d == Playback ? (snd_mixer_selem_has_playback_volume(e) || snd_mixer_selem_has_playback_switch(e))
                         : (snd_mixer_selem_has_capture_volume(e) || snd_mixer_selem_has_capture_switch(e));
}

bool hasVolume(snd_mixer_elem_t* e, Direction d)
{
    return d == Playback ? snd_mixer_selem_has_playback_volume(e) : snd_mixer_selem_has_capture_volume(e);
}

bool hasSwitch(snd_mixer_elem_t* e, Direction d)
{
    return d == Playback ? snd_mixer_selem_has_playback_switch(e) : snd_mixer_selem_has_capture_switch(e);
}

QVector<snd_mixer_selem_channel_id_t> channelsOf(snd_mixer_elem_t* e, Direction d)
{
    QVector<snd_mixer_selem_channel_id_t> channels;
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto id = snd_mixer_selem_channel_id_t(c);
        if (d == Playback ? snd_mixer_selem_has_playback_channel(e, id)
                          : snd_mixer_selem_has_capture_channel(e, id))
            channels << id;
    }
    return channels;
}

bool joined(snd_mixer_elem_t* e, Direction d, bool volume)
{
    if (volume)
        return d == Playback ? snd_mixer_selem_has_playback_volume_joined(e)
                             : snd_mixer_selem_has_capture_volume_joined(e);
    return d == Playback ? snd_mixer_selem_has_playback_switch_joined(e)
                         : snd_mixer_selem_has_capture_switch_joined(e);
}

void closeDevice(MixerDevice* device)
{
    if (device->mixer)
        snd_mixer_close(device->mixer);
    delete device;
}

MixerDevice* openDevice(UINT index)
{
    const QByteArray name = deviceName(index);
    if (name.isEmpty())
        return nullptr;
    auto* device = new MixerDevice;
    if (snd_mixer_open(&device->mixer, 0) < 0) {
        device->mixer = nullptr;
        closeDevice(device);
        return nullptr;
    }
    if (snd_mixer_attach(device->mixer, name.constData()) < 0
        || snd_mixer_selem_register(device->mixer, nullptr, nullptr) < 0
        || snd_mixer_load(device->mixer) < 0) {
        closeDevice(device);
        return nullptr;
    }
    for (Direction d : { Playback, Capture }) {
        QVector<snd_mixer_elem_t*> elements;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(device->mixer); e; e = snd_mixer_elem_next(e))
            if (snd_mixer_selem_is_active(e) && hasDirection(e, d))
                elements << e;
        if (elements.isEmpty())
            continue;
        const char* masterName = d == Playback ? "Master" : "Capture";
        int master = 0;
        for (int i = 0; i < elements.size(); ++i)
            if (qstrcmp(snd_mixer_selem_get_name(elements.at(i)), masterName) == 0) {
                master = i;
                break;
            }
        Destination destination { d, elements.takeAt(master), elements };
        device->destinations << destination;
    }
    return device;
}

snd_mixer_elem_t* lineElement(const MixerDevice* device, DWORD destination, DWORD source, Direction* d)
{
    if (destination >= DWORD(device->destinations.size()))
        return nullptr;
    const Destination& dest = device->destinations.at(int(destination));
    *d = dest.direction;
    if (source == MixerNoSource)
        return dest.master;
    return source < DWORD(dest.sources.size()) ? dest.sources.at(int(source)) : nullptr;
}

// Control ids: destination, source + 1 (0 for the destination line) and the kind (0 volume, 1 mute).
DWORD controlId(DWORD destination, DWORD source, int kind)
{
    const DWORD s = source == MixerNoSource ? 0 : source + 1;
    return (destination << 16) | (s << 4) | DWORD(kind);
}

snd_mixer_elem_t* controlElement(const MixerDevice* device, DWORD id, Direction* d, int* kind)
{
    const DWORD s = (id >> 4) & 0xFFF;
    *kind = int(id & 0xF);
    return lineElement(device, id >> 16, s == 0 ? MixerNoSource : s - 1, d);
}

} // namespace

UINT mixerGetNumDevs()
{
    UINT n = 1;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0)
        ++n;
    return n;
}

MMRESULT mixerGetDevCaps(UINT index, MIXERCAPS* caps)
{
    MixerDevice* device = openDevice(index);
    if (!device)
        return MMSYSERR_BADDEVICEID;
    caps->szPname = QStringLiteral("default");
    if (index > 0) {
        const QByteArray name = deviceName(index);
        char* cardName = nullptr;
        if (snd_card_get_name(name.mid(3).toInt(), &cardName) == 0 && cardName) {
            caps->szPname = QString::fromUtf8(cardName);
            free(cardName);
        }
    }
    caps->wMid = 0;
    caps->wPid = int(index);
    caps->cDestinations = DWORD(device->destinations.size());
    closeDevice(device);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerOpen(HMIXER* mixer, UINT index)
{
    MixerDevice* device = openDevice(index);
    if (!device)
        return MMSYSERR_BADDEVICEID;
    *mixer = reinterpret_cast<HMIXER>(device);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer)
{
    if (!mixer)
        return MMSYSERR_INVALHANDLE;
    closeDevice(reinterpret_cast<MixerDevice*>(mixer));
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfo(UINT index, DWORD destination, DWORD source, MIXERLINE* line)
{
    MixerDevice* device = openDevice(index);
    if (!device)
        return MMSYSERR_BADDEVICEID;
    Direction d = Playback;
    snd_mixer_elem_t* e = lineElement(device, destination, source, &d);
    if (!e) {
        closeDevice(device);
        return MIXERR_INVALLINE;
    }
    line->dwDestination = destination;
    line->dwSource = source == MixerNoSource ? 0 : source;
    line->fdwLine = source == MixerNoSource ? 0 : MIXERLINE_LINEF_SOURCE;
    line->cChannels = DWORD(channelsOf(e, d).size());
    line->cConnections
        = source == MixerNoSource ? DWORD(device->destinations.at(int(destination)).sources.size()) : 0;
    line->cControls = DWORD(hasVolume(e, d)) + DWORD(hasSwitch(e, d));
    line->szName = QString::fromUtf8(snd_mixer_selem_get_name(e));
    line->szShortName = line->szName;
    closeDevice(device);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControls(HMIXER mixer, DWORD destination, DWORD source, QVector<MIXERCONTROL>* controls)
{
    auto* device = reinterpret_cast<MixerDevice*>(mixer);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    Direction d = Playback;
    snd_mixer_elem_t* e = lineElement(device, destination, source, &d);
    if (!e)
        return MIXERR_INVALLINE;
    controls->clear();
    if (hasVolume(e, d)) {
        long min = 0;
        long max = 0;
        if (d == Playback)
            snd_mixer_selem_get_playback_volume_range(e, &min, &max);
        else
            snd_mixer_selem_get_capture_volume_range(e, &min, &max);
        MIXERCONTROL volume;
        volume.dwControlID = controlId(destination, source, 0);
        volume.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
        volume.fdwControl = joined(e, d, true) ? MIXERCONTROL_CONTROLF_UNIFORM : 0;
        volume.dwMinimum = quint32(min);
        volume.dwMaximum = quint32(max);
        volume.szName = QStringLiteral("Volume");
        controls->append(volume);
    }
    if (hasSwitch(e, d)) {
        MIXERCONTROL mute;
        mute.dwControlID = controlId(destination, source, 1);
        mute.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
        mute.fdwControl = joined(e, d, false) ? MIXERCONTROL_CONTROLF_UNIFORM : 0;
        mute.dwMinimum = 0;
        mute.dwMaximum = 1;
        mute.szName = QStringLiteral("Mute");
        controls->append(mute);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetControlDetails(HMIXER mixer, DWORD controlId, DWORD count, QVector<quint32>* values)
{
    auto* device = reinterpret_cast<MixerDevice*>(mixer);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    Direction d = Playback;
    int kind = 0;
    snd_mixer_elem_t* e = controlElement(device, controlId, &d, &kind);
    if (!e)
        return MIXERR_INVALCONTROL;
    const auto channels = channelsOf(e, d);
    if (count == 0 || count > DWORD(channels.size()))
        return MMSYSERR_INVALPARAM;
    // Another program may have changed the values since the last call.
    snd_mixer_handle_events(device->mixer);
    values->clear();
    for (DWORD i = 0; i < count; ++i) {
        const auto channel = channels.at(int(i));
        if (kind == 0) {
            long value = 0;
            const int rc = d == Playback ? snd_mixer_selem_get_playback_volume(e, channel, &value)
                                         : snd_mixer_selem_get_capture_volume(e, channel, &value);
            if (rc < 0)
                return MMSYSERR_ERROR;
            values->append(quint32(value));
        } else {
            int on = 1;
            const int rc = d == Playback ? snd_mixer_selem_get_playback_switch(e, channel, &on)
                                         : snd_mixer_selem_get_capture_switch(e, channel, &on);
            if (rc < 0)
                return MMSYSERR_ERROR;
            values->append(on ? 0u : 1u);
        }
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXER mixer, DWORD controlId, const QVector<quint32>& values)
{
    auto* device = reinterpret_cast<MixerDevice*>(mixer);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    Direction d = Playback;
    int kind = 0;
    snd_mixer_elem_t* e = controlElement(device, controlId, &d, &kind);
    if (!e)
        return MIXERR_INVALCONTROL;
    const auto channels = channelsOf(e, d);
    if (values.isEmpty() || values.size() > channels.size())
        return MMSYSERR_INVALPARAM;
    const bool uniform = joined(e, d, kind == 0) || values.size() == 1;
    for (int i = 0; i < values.size(); ++i) {
        int rc = 0;
        if (kind == 0) {
            const long v = long(values.at(i));
            if (uniform)
                rc = d == Playback ? snd_mixer_selem_set_playback_volume_all(e, v)
                                   : snd_mixer_selem_set_capture_volume_all(e, v);
            else
                rc = d == Playback ? snd_mixer_selem_set_playback_volume(e, channels.at(i), v)
                                   : snd_mixer_selem_set_capture_volume(e, channels.at(i), v);
        } else {
            const int on = values.at(i) ? 0 : 1;
            if (uniform)
                rc = d == Playback ? snd_mixer_selem_set_playback_switch_all(e, on)
                                   : snd_mixer_selem_set_capture_switch_all(e, on);
            else
                rc = d == Playback ? snd_mixer_selem_set_playback_switch(e, channels.at(i), on)
                                   : snd_mixer_selem_set_capture_switch(e, channels.at(i), on);
        }
        if (rc < 0)
            return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
}
