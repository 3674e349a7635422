#pragma once

#include "audiomixer.h"

#include <memory>

class AudioEndpoints;
struct AudioChange;
struct AudioEndpointInfo;

namespace Nortavex
{

// The mixer over the sound server's endpoints: one device per sink and per recording source.
class CoreAudioMixer : public IAudioMixer
{
    Q_OBJECT
public:
    // Throws std::runtime_error "Could not create core audio interface." when no server answers.
    explicit CoreAudioMixer(QObject* parent = nullptr);
    ~CoreAudioMixer() override;

    bool enumerate() override;
    IAudioDevice* device(const QString& id) override;

signals:
    void internalDeviceAdded(QString id);
    void internalDeviceRemoved(QString id);

public slots:
    bool enumerateCoreAudio();

private:
    void onChange(const AudioChange& change);

    std::shared_ptr<AudioEndpoints> m_endpoints;
    int m_subscription = 0;
    // Touched by the constructor and the server's thread only.
    QString m_defaultRender;
    QString m_defaultCapture;
};

// One endpoint; its level and mute changes arrive from the server's thread.
class CoreAudioDevice : public IAudioDevice
{
    Q_OBJECT
public:
    CoreAudioDevice(
        std::shared_ptr<AudioEndpoints> endpoints, const AudioEndpointInfo& info, QObject* parent = nullptr);
    ~CoreAudioDevice() override;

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
    bool isPlayback() override { return m_flow == 0; }
    bool isRecording() override { return m_flow == 1; }

    bool m_mark = false;

private:
    void onNotify(const AudioChange& change);

    std::shared_ptr<AudioEndpoints> m_endpoints;
    QString m_id;
    QString m_name;
    int m_channels = 0;
    int m_subscription = 0;
    int m_lastMaster = 0;
    bool m_lastMute = false;
    int m_flow = 0;
};

} // namespace Nortavex
