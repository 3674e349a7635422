#include "xpaudiomixer.h"

#include "desktop/system.h"

#include <QDebug>

#include "systemactionslogging.h"
#include <stdexcept>

namespace Nortavex
{

XPAudioMixer::XPAudioMixer(QObject* parent)
    : IAudioMixer(parent)
{
}

IAudioDevice* XPAudioMixer::device(const QString& id)
{
    for (XPAudioDevice* device : findChildren<XPAudioDevice*>())
        if (device->id() == id)
            return device;
    return nullptr;
}

bool XPAudioMixer::enumerate()
{
    for (UINT index = 0; index < mixerGetNumDevs(); ++index) {
        MIXERCAPS caps;
        if (mixerGetDevCaps(index, &caps) != MMSYSERR_NOERROR)
            continue;
        const QString product = caps.szPname;
        const QString key = product + QStringLiteral(" ") + QString::number(caps.wMid) + QStringLiteral(":")
            + QString::number(caps.wPid);
        qCDebug(lcSystemActions).noquote() << "DEVICE " + product + " ||| " + key;
        for (DWORD d = 0; d < caps.cDestinations; ++d) {
            MIXERLINE line;
            if (mixerGetLineInfo(index, d, MixerNoSource, &line) != MMSYSERR_NOERROR)
                continue;
            const QString destinationId = key + QStringLiteral(" - ") + QString::number(d);
            if (device(destinationId))
                continue;
            const QString destinationName = product + QStringLiteral(" ") + line.szName;
            qCDebug(lcSystemActions).noquote()
                << "DEST " + destinationName + " ||| " + line.szShortName + " ||| " + destinationId;
            try {
                new XPAudioDevice(
                    product, destinationName, destinationId, int(index), int(d), MixerNoSource, this);
            } catch (const std::exception& e) {
                qCDebug(lcSystemActions) << e.what();
                continue;
            }
            emit deviceArrived(destinationId);
            for (DWORD s = 0; s < line.cConnections; ++s) {
                MIXERLINE sourceLine;
                if (mixerGetLineInfo(index, d, s, &sourceLine) != MMSYSERR_NOERROR)
                    continue;
                const QString sourceId = destinationId + QStringLiteral(" - ") + QString::number(s);
                if (device(sourceId))
                    continue;
                const QString sourceName = destinationName + QStringLiteral(" ") + sourceLine.szName;
                try {
                    new XPAudioDevice(product, sourceName, sourceId, int(index), int(d), int(s), this);
                } catch (const std::exception& e) {
                    qCDebug(lcSystemActions) << e.what();
                    continue;
                }
                emit deviceArrived(sourceId);
                qCDebug(lcSystemActions).noquote() << "SOURCE " + sourceName + " ||| " + sourceId;
            }
        }
    }
    return true;
}

XPAudioDevice::XPAudioDevice(const QString& productName, const QString& name, const QString& id,
    int mixerIndex, int destination, int source, QObject* parent)
    : IAudioDevice(parent)
    , m_productName(productName)
    , m_name(name)
    , m_id(id)
    , m_mixerIndex(mixerIndex)
    , m_destinationIndex(destination)
    , m_sourceIndex(source)
{
    if (mixerOpen(&m_mixer, UINT(mixerIndex)) != MMSYSERR_NOERROR) {
        setParent(nullptr);
        throw std::runtime_error("Could not open mixer");
    }
    if (!setupControls()) {
        mixerClose(m_mixer);
        m_mixer = 0;
        setParent(nullptr);
        throw std::runtime_error("Could not setup controls");
    }
}

XPAudioDevice::~XPAudioDevice()
{
    if (m_mixer)
        mixerClose(m_mixer);
}

bool XPAudioDevice::setupControls()
{
    MIXERLINE line;
    if (mixerGetLineInfo(UINT(m_mixerIndex), DWORD(m_destinationIndex), DWORD(m_sourceIndex), &line)
        != MMSYSERR_NOERROR)
        return false;
    m_channels = int(line.cChannels);
    m_destination = !(line.fdwLine & MIXERLINE_LINEF_SOURCE);
    return mixerGetLineControls(m_mixer, DWORD(m_destinationIndex), DWORD(m_sourceIndex), &m_controls)
        == MMSYSERR_NOERROR;
}

int XPAudioDevice::valueCount(const MIXERCONTROL& control) const
{
    return (control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : m_channels;
}

const MIXERCONTROL* XPAudioDevice::firstControl(DWORD type) const
{
    for (const MIXERCONTROL& control : m_controls)
        if (control.dwControlType == type)
            return &control;
    return nullptr;
}

bool XPAudioDevice::toPercent(quint32 raw, quint32 minimum, quint32 maximum, int* percent)
{
    const qint64 range = qint64(maximum) - qint64(minimum);
    if (range <= 0)
        return false;
    *percent = int((qint64(raw) - qint64(minimum)) * 100 / range);
    return true;
}

bool XPAudioDevice::toRaw(int level, quint32 minimum, quint32 maximum, quint32* raw)
{
    const qint64 range = qint64(maximum) - qint64(minimum);
    if (range <= 0)
        return false;
    const qint64 value = qint64(minimum) + range * qBound(0, level, 100) / 100;
    *raw = quint32(qBound(qint64(minimum), value, qint64(maximum)));
    return true;
}

bool XPAudioDevice::getMaster(int* level)
{
    const MIXERCONTROL* volume = firstControl(MIXERCONTROL_CONTROLTYPE_VOLUME);
    const int count = volume ? valueCount(*volume) : 0;
    QVector<quint32> values;
    if (count <= 0
        || mixerGetControlDetails(m_mixer, volume->dwControlID, DWORD(count), &values) != MMSYSERR_NOERROR)
        return false;
    quint64 sum = 0;
    for (quint32 v : values)
        sum += v;
    return toPercent(quint32(sum / quint64(values.size())), volume->dwMinimum, volume->dwMaximum, level);
}

bool XPAudioDevice::setMaster(int level)
{
    bool written = false;
    for (const MIXERCONTROL& control : qAsConst(m_controls)) {
        if (control.dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME)
            continue;
        int count = valueCount(control);
        if (control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) {
            qCDebug(lcSystemActions).noquote() << "multiple " + QString::number(control.cMultipleItems);
            count *= int(control.cMultipleItems);
        }
        QVector<quint32> values;
        quint32 raw = 0;
        if (count <= 0 || !toRaw(level, control.dwMinimum, control.dwMaximum, &raw)
            || mixerGetControlDetails(m_mixer, control.dwControlID, DWORD(count), &values)
                != MMSYSERR_NOERROR)
            return false;
        values.fill(raw);
        const MMRESULT rc = mixerSetControlDetails(m_mixer, control.dwControlID, values);
        if (rc != MMSYSERR_NOERROR) {
            qCDebug(lcSystemActions).noquote() << "mixerSEtControlDefailts failed " + QString::number(rc);
            return false;
        }
        written = true;
    }
    return written;
}

bool XPAudioDevice::getChannel(int channel, int* level)
{
    if (channel < 0 || channel >= m_channels)
        return false;
    const MIXERCONTROL* volume = firstControl(MIXERCONTROL_CONTROLTYPE_VOLUME);
    const int count = volume ? valueCount(*volume) : 0;
    QVector<quint32> values;
    if (count <= 0
        || mixerGetControlDetails(m_mixer, volume->dwControlID, DWORD(count), &values) != MMSYSERR_NOERROR)
        return false;
    // A uniform control holds one value for every channel.
    const int index = count == 1 ? 0 : channel;
    return toPercent(values.at(index), volume->dwMinimum, volume->dwMaximum, level);
}

bool XPAudioDevice::setChannel(int channel, int level)
{
    if (channel < 0 || channel >= m_channels)
        return false;
    bool written = false;
    for (const MIXERCONTROL& control : qAsConst(m_controls)) {
        if (control.dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME)
            continue;
        const int count = valueCount(control);
        QVector<quint32> values;
        quint32 raw = 0;
        if (count <= 0 || !toRaw(level, control.dwMinimum, control.dwMaximum, &raw)
            || mixerGetControlDetails(m_mixer, control.dwControlID, DWORD(count), &values)
                != MMSYSERR_NOERROR)
            return false;
        values[count == 1 ? 0 : channel] = raw;
        if (mixerSetControlDetails(m_mixer, control.dwControlID, values) != MMSYSERR_NOERROR)
            return false;
        written = true;
    }
    return written;
}

bool XPAudioDevice::getMute(bool* muted)
{
    const MIXERCONTROL* mute = firstControl(MIXERCONTROL_CONTROLTYPE_MUTE);
    const int count = mute ? valueCount(*mute) : 0;
    QVector<quint32> values;
    if (count <= 0
        || mixerGetControlDetails(m_mixer, mute->dwControlID, DWORD(count), &values) != MMSYSERR_NOERROR)
        return false;
    *muted = false;
    for (quint32 v : values)
        *muted = *muted || v != 0;
    return true;
}

bool XPAudioDevice::setMute(bool mute)
{
    bool written = false;
    for (const MIXERCONTROL& control : qAsConst(m_controls)) {
        if (control.dwControlType != MIXERCONTROL_CONTROLTYPE_MUTE)
            continue;
        const int count = valueCount(control);
        QVector<quint32> values;
        if (count <= 0
            || mixerGetControlDetails(m_mixer, control.dwControlID, DWORD(count), &values)
                != MMSYSERR_NOERROR)
            return false;
        values.fill(mute ? 1u : 0u);
        if (mixerSetControlDetails(m_mixer, control.dwControlID, values) != MMSYSERR_NOERROR)
            return false;
        written = true;
    }
    return written;
}

bool XPAudioDevice::setDefault(int role)
{
    Q_UNUSED(role)
    return m_destination ? setPlaybackDevice(m_productName) : setRecordingDevice(m_productName);
}

bool setPlaybackDevice(const QString& name)
{
    return SetSoundMapperValue(QStringLiteral("Playback"), name);
}

bool setRecordingDevice(const QString& name)
{
    return SetSoundMapperValue(QStringLiteral("Record"), name);
}

} // namespace Nortavex
