#include "desktop/audioendpoints.h"

#include <QDebug>
#include <QMap>

#include <pulse/pulseaudio.h>

namespace
{

struct Wait {
    pa_threaded_mainloop* loop = nullptr;
    bool success = false;
    bool done = false;
};

struct ListWait : Wait {
    QList<AudioEndpointInfo>* list = nullptr;
};

struct StateWait : Wait {
    AudioEndpointState* state = nullptr;
};

struct ServerWait : Wait {
    QString render;
    QString capture;
};

void finished(Wait* wait, bool success)
{
    wait->success = success;
    wait->done = true;
    pa_threaded_mainloop_signal(wait->loop, 0);
}

AudioEndpointState stateOf(const char* name, int flow, const pa_cvolume& volume, int mute)
{
    AudioEndpointState state;
    state.id = QString::fromUtf8(name);
    state.flow = flow;
    for (int i = 0; i < volume.channels; ++i)
        state.volumes << volume.values[i];
    state.muted = mute != 0;
    return state;
}

void sinkListed(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* wait = static_cast<ListWait*>(data);
    if (eol) {
        finished(wait, eol > 0);
        return;
    }
    wait->list->append({ QString::fromUtf8(info->name), QString::fromUtf8(info->description),
        int(info->channel_map.channels), AudioRender });
}

void sourceListed(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* wait = static_cast<ListWait*>(data);
    if (eol) {
        finished(wait, eol > 0);
        return;
    }
    // The monitor of a sink is no recording device of its own.
    if (info->monitor_of_sink != PA_INVALID_INDEX)
        return;
    wait->list->append({ QString::fromUtf8(info->name), QString::fromUtf8(info->description),
        int(info->channel_map.channels), AudioCapture });
}

void sinkState(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* wait = static_cast<StateWait*>(data);
    if (eol) {
        if (!wait->done)
            finished(wait, false);
        return;
    }
    *wait->state = stateOf(info->name, AudioRender, info->volume, info->mute);
    finished(wait, true);
}

void sourceState(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* wait = static_cast<StateWait*>(data);
    if (eol) {
        if (!wait->done)
            finished(wait, false);
        return;
    }
    *wait->state = stateOf(info->name, AudioCapture, info->volume, info->mute);
    finished(wait, true);
}

void serverState(pa_context*, const pa_server_info* info, void* data)
{
    auto* wait = static_cast<ServerWait*>(data);
    if (info) {
        wait->render = QString::fromUtf8(info->default_sink_name);
        wait->capture = QString::fromUtf8(info->default_source_name);
    }
    finished(wait, info != nullptr);
}

void succeeded(pa_context*, int success, void* data)
{
    finished(static_cast<Wait*>(data), success != 0);
}

} // namespace

struct AudioEndpoints::Private {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    QMap<int, Listener> listeners;
    int nextHandle = 1;
    bool timedOut = false;

    bool ready() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }

    // Runs one request under the lock and waits until its callback reported.
    template <class Start> bool request(Wait& wait, Start start)
    {
        wait.loop = loop;
        pa_threaded_mainloop_lock(loop);
        if (!ready()) {
            pa_threaded_mainloop_unlock(loop);
            return false;
        }
        pa_operation* op = start();
        if (!op) {
            pa_threaded_mainloop_unlock(loop);
            return false;
        }
        while (!wait.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
        pa_threaded_mainloop_unlock(loop);
        return wait.done && wait.success;
    }

    // On the main loop's thread, with its lock held.
    void dispatch(const AudioChange& change)
    {
        const auto copy = listeners;
        for (auto it = copy.cbegin(); it != copy.cend(); ++it)
            if (listeners.contains(it.key()))
                it.value()(change);
    }

    static void contextChanged(pa_context*, void* data)
    {
        pa_threaded_mainloop_signal(static_cast<Private*>(data)->loop, 0);
    }

    static void timeUp(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* data)
    {
        auto* d = static_cast<Private*>(data);
        d->timedOut = true;
        api->time_free(event);
        pa_threaded_mainloop_signal(d->loop, 0);
    }

    static void changedSink(pa_context*, const pa_sink_info* info, int eol, void* data)
    {
        if (eol || !info)
            return;
        AudioChange change;
        change.kind = AudioChange::EndpointChanged;
        change.state = stateOf(info->name, AudioRender, info->volume, info->mute);
        static_cast<Private*>(data)->dispatch(change);
    }

    static void changedSource(pa_context*, const pa_source_info* info, int eol, void* data)
    {
        if (eol || !info || info->monitor_of_sink != PA_INVALID_INDEX)
            return;
        AudioChange change;
        change.kind = AudioChange::EndpointChanged;
        change.state = stateOf(info->name, AudioCapture, info->volume, info->mute);
        static_cast<Private*>(data)->dispatch(change);
    }

    static void changedServer(pa_context*, const pa_server_info* info, void* data)
    {
        if (!info)
            return;
        AudioChange change;
        change.kind = AudioChange::DefaultsChanged;
        change.defaultRender = QString::fromUtf8(info->default_sink_name);
        change.defaultCapture = QString::fromUtf8(info->default_source_name);
        static_cast<Private*>(data)->dispatch(change);
    }

    static void event(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data)
    {
        auto* d = static_cast<Private*>(data);
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        pa_operation* op = nullptr;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            op = pa_context_get_server_info(context, changedServer, d);
        } else if (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            AudioChange change;
            change.kind = kind == PA_SUBSCRIPTION_EVENT_NEW ? AudioChange::EndpointAdded
                                                            : AudioChange::EndpointRemoved;
            d->dispatch(change);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
            op = pa_context_get_sink_info_by_index(context, index, changedSink, d);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
            op = pa_context_get_source_info_by_index(context, index, changedSource, d);
        }
        if (op)
            pa_operation_unref(op);
    }
};

AudioEndpoints::AudioEndpoints()
    : d(new Private)
{
}

AudioEndpoints::~AudioEndpoints()
{
    if (d->loop)
        pa_threaded_mainloop_stop(d->loop);
    if (d->context) {
        pa_context_disconnect(d->context);
        pa_context_unref(d->context);
    }
    if (d->loop)
        pa_threaded_mainloop_free(d->loop);
}

std::shared_ptr<AudioEndpoints> AudioEndpoints::connect(int timeoutMs, QString* error)
{
    std::shared_ptr<AudioEndpoints> audio(new AudioEndpoints);
    Private* d = audio->d.get();
    d->loop = pa_threaded_mainloop_new();
    if (!d->loop) {
        if (error)
            *error = QStringLiteral("no main loop");
        return nullptr;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(d->loop);
    d->context = pa_context_new(api, "Zandor6");
    if (!d->context) {
        if (error)
            *error = QStringLiteral("no context");
        return nullptr;
    }
    pa_context_set_state_callback(d->context, Private::contextChanged, d);
    if (pa_context_connect(d->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        if (error)
            *error = QString::fromUtf8(pa_strerror(pa_context_errno(d->context)));
        return nullptr;
    }
    pa_threaded_mainloop_lock(d->loop);
    if (pa_threaded_mainloop_start(d->loop) < 0) {
        pa_threaded_mainloop_unlock(d->loop);
        if (error)
            *error = QStringLiteral("main loop did not start");
        return nullptr;
    }
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(api, &when, Private::timeUp, d);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(d->context);
        if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state) || d->timedOut)
            break;
        pa_threaded_mainloop_wait(d->loop);
    }
    if (!d->timedOut)
        api->time_free(timer);
    if (!d->ready()) {
        if (error)
            *error = d->timedOut ? QStringLiteral("no answer from the sound server")
                                 : QString::fromUtf8(pa_strerror(pa_context_errno(d->context)));
        pa_threaded_mainloop_unlock(d->loop);
        return nullptr;
    }
    pa_context_set_subscribe_callback(d->context, Private::event, d);
    pa_operation* op = pa_context_subscribe(d->context,
        pa_subscription_mask_t(
            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
        nullptr, nullptr);
    if (op)
        pa_operation_unref(op);
    pa_threaded_mainloop_unlock(d->loop);
    return audio;
}

bool AudioEndpoints::isConnected() const
{
    pa_threaded_mainloop_lock(d->loop);
    const bool ready = d->ready();
    pa_threaded_mainloop_unlock(d->loop);
    return ready;
}

bool AudioEndpoints::endpoints(QList<AudioEndpointInfo>* list)
{
    QList<AudioEndpointInfo> found;
    ListWait sinks;
    sinks.list = &found;
    if (!d->request(sinks, [&]() { return pa_context_get_sink_info_list(d->context, sinkListed, &sinks); }))
        return false;
    ListWait sources;
    sources.list = &found;
    if (!d->request(
            sources, [&]() { return pa_context_get_source_info_list(d->context, sourceListed, &sources); }))
        return false;
    *list = found;
    return true;
}

bool AudioEndpoints::state(int flow, const QString& id, AudioEndpointState* state)
{
    const QByteArray name = id.toUtf8();
    StateWait wait;
    wait.state = state;
    return d->request(wait, [&]() {
        return flow == AudioRender
            ? pa_context_get_sink_info_by_name(d->context, name.constData(), sinkState, &wait)
            : pa_context_get_source_info_by_name(d->context, name.constData(), sourceState, &wait);
    });
}

bool AudioEndpoints::setVolumes(int flow, const QString& id, const QVector<quint32>& volumes)
{
    if (volumes.isEmpty() || volumes.size() > PA_CHANNELS_MAX)
        return false;
    pa_cvolume volume;
    pa_cvolume_init(&volume);
    volume.channels = quint8(volumes.size());
    for (int i = 0; i < volumes.size(); ++i)
        volume.values[i] = qMin<quint32>(volumes.at(i), PA_VOLUME_MAX);
    const QByteArray name = id.toUtf8();
    Wait wait;
    return d->request(wait, [&]() {
        return flow == AudioRender
            ? pa_context_set_sink_volume_by_name(d->context, name.constData(), &volume, succeeded, &wait)
            : pa_context_set_source_volume_by_name(d->context, name.constData(), &volume, succeeded, &wait);
    });
}

bool AudioEndpoints::setMute(int flow, const QString& id, bool mute)
{
    const QByteArray name = id.toUtf8();
    Wait wait;
    return d->request(wait, [&]() {
        return flow == AudioRender
            ? pa_context_set_sink_mute_by_name(d->context, name.constData(), mute, succeeded, &wait)
            : pa_context_set_source_mute_by_name(d->context, name.constData(), mute, succeeded, &wait);
    });
}

bool AudioEndpoints::defaultEndpoint(int flow, QString* id)
{
    ServerWait wait;
    if (!d->request(wait, [&]() { return pa_context_get_server_info(d->context, serverState, &wait); }))
        return false;
    *id = flow == AudioRender ? wait.render : wait.capture;
    return true;
}

bool AudioEndpoints::setDefault(int flow, const QString& id)
{
    const QByteArray name = id.toUtf8();
    Wait wait;
    return d->request(wait, [&]() {
        return flow == AudioRender
            ? pa_context_set_default_sink(d->context, name.constData(), succeeded, &wait)
            : pa_context_set_default_source(d->context, name.constData(), succeeded, &wait);
    });
}

int AudioEndpoints::subscribe(Listener listener)
{
    pa_threaded_mainloop_lock(d->loop);
    const int handle = d->nextHandle++;
    d->listeners.insert(handle, std::move(listener));
    pa_threaded_mainloop_unlock(d->loop);
    return handle;
}

void AudioEndpoints::unsubscribe(int handle)
{
    pa_threaded_mainloop_lock(d->loop);
    d->listeners.remove(handle);
    pa_threaded_mainloop_unlock(d->loop);
}

int AudioEndpoints::toPercent(quint32 volume)
{
    return int((quint64(volume) * 100 + NormalVolume / 2) / NormalVolume);
}

quint32 AudioEndpoints::fromPercent(int percent)
{
    return quint32((quint64(qBound(0, percent, 100)) * NormalVolume + 50) / 100);
}
