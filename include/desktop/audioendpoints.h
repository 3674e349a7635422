#pragma once

// Audio endpoints of the sound server (PulseAudio) for the audio mixer of the system actions:
// render endpoints are the server's sinks, capture endpoints its sources without the monitors of
// sinks. An endpoint's id is the sink's or source's name, its display name the description.
//
// One connection runs the server's threaded main loop. Requests block the caller until the server
// answered; they must not be made from a listener. Listeners run on the main loop's thread.

#include <QList>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <memory>

enum : int { AudioRender = 0, AudioCapture = 1 };

struct AudioEndpointInfo {
    QString id;
    QString name;
    int channels = 0;
    int flow = AudioRender;
};

struct AudioEndpointState {
    QString id;
    int flow = AudioRender;
    QVector<quint32> volumes; // one per channel, NormalVolume = 100 %
    bool muted = false;
};

struct AudioChange {
    enum Kind { EndpointAdded, EndpointRemoved, EndpointChanged, DefaultsChanged };
    Kind kind = EndpointChanged;
    AudioEndpointState state; // EndpointChanged
    QString defaultRender; // DefaultsChanged
    QString defaultCapture;
};

class AudioEndpoints
{
public:
    static constexpr quint32 NormalVolume = 0x10000;
    using Listener = std::function<void(const AudioChange&)>;

    // A connection to the server that PULSE_SERVER (or the user's default) names, ready within
    // timeoutMs; null with the reason in *error otherwise. The server is never spawned.
    static std::shared_ptr<AudioEndpoints> connect(int timeoutMs, QString* error = nullptr);
    ~AudioEndpoints();

    bool isConnected() const;
    bool endpoints(QList<AudioEndpointInfo>* list);
    bool state(int flow, const QString& id, AudioEndpointState* state);
    bool setVolumes(int flow, const QString& id, const QVector<quint32>& volumes);
    bool setMute(int flow, const QString& id, bool mute);
    bool defaultEndpoint(int flow, QString* id);
    bool setDefault(int flow, const QString& id);

    // Changes of sinks, sources and the server's defaults. The handle is never 0.
    int subscribe(Listener listener);
    // Taken under the main loop's lock: once this returns, the listener is never called again.
    void unsubscribe(int handle);

    // Whole percent of a raw volume, rounded; and back.
    static int toPercent(quint32 volume);
    static quint32 fromPercent(int percent);

private:
    struct Private;
    AudioEndpoints();
    std::unique_ptr<Private> d;
};
