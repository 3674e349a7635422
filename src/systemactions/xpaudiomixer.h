#pragma once

#include "audiomixer.h"

#include "desktop/legacymixer.h"

#include <QVector>

namespace Nortavex
{

// The fallback mixer over the legacy waveform mixer: one device per destination and source line.
// It has no change notifications.
class XPAudioMixer : public IAudioMixer
{
    Q_OBJECT
public:
    explicit XPAudioMixer(QObject* parent = nullptr);

    bool enumerate() override;
    IAudioDevice* device(const QString& id) override;
};

class XPAudioDevice : public IAudioDevice
{
    Q_OBJECT
public:
    // Throws std::runtime_error "Could not open mixer" or "Could not setup controls".
    XPAudioDevice(const QString& productName, const QString& name, const QString& id, int mixerIndex,
        int destination, int source, QObject* parent);
    ~XPAudioDevice() override;

    QString id() override { return m_id; }
    QString name() override { return m_name; }
    int channelCount() override { return m_channels; }
    bool getMute(bool* muted) override;
    bool setMute(bool mute) override;
    bool setMaster(int level) override;
    bool getMaster(int* level) override;
    bool setChannel(int channel, int level) override;
    bool getChannel(int channel, int* level) override;
    bool setDefault(int role) override;
    bool isPlayback() override { return m_destination; }
    bool isRecording() override { return !m_destination; }

    // Raw control values and whole percent; false for an empty range (nothing to scale).
    static bool toPercent(quint32 raw, quint32 minimum, quint32 maximum, int* percent);
    static bool toRaw(int level, quint32 minimum, quint32 maximum, quint32* raw);

private:
    bool setupControls();
    int valueCount(const MIXERCONTROL& control) const;
    const MIXERCONTROL* firstControl(DWORD type) const;

    QString m_productName;
    QString m_name;
    QString m_id;
    int m_mixerIndex;
    int m_destinationIndex;
    int m_sourceIndex;
    int m_channels = 0;
    QVector<MIXERCONTROL> m_controls;
    bool m_destination = false;
    HMIXER m_mixer = 0;
};

// The legacy sound mapper's preferred devices.
bool setPlaybackDevice(const QString& name);
bool setRecordingDevice(const QString& name);

} // namespace Nortavex
