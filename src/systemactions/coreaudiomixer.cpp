#include "coreaudiomixer.h"

#include "desktop/audioendpoints.h"

#include <QDebug>

#include "systemactionslogging.h"
#include <stdexcept>

namespace Nortavex
{

namespace
{
    // The loudest channel is the master level.
    quint32 loudest(const QVector<quint32>& volumes)
    {
        quint32 top = 0;
        for (quint32 v : volumes)
            top = qMax(top, v);
        return top;
    }
} // namespace

CoreAudioMixer::CoreAudioMixer(QObject* parent)
    : IAudioMixer(parent)
{
    connect(this, &CoreAudioMixer::internalDeviceAdded, this, &CoreAudioMixer::enumerateCoreAudio,
        Qt::QueuedConnection);
    connect(this, &CoreAudioMixer::internalDeviceRemoved, this, &CoreAudioMixer::enumerateCoreAudio,
        Qt::QueuedConnection);
    QString error;
    m_endpoints = AudioEndpoints::connect(2000, &error);
    if (!m_endpoints)
        throw std::runtime_error("Could not create core audio interface.");
    m_endpoints->defaultEndpoint(AudioRender, &m_defaultRender);
    m_endpoints->defaultEndpoint(AudioCapture, &m_defaultCapture);
    m_subscription = m_endpoints->subscribe([this](const AudioChange& change) { onChange(change); });
}

CoreAudioMixer::~CoreAudioMixer()
{
    // No callback may reach the mixer once its destruction began; the devices do the same.
    m_endpoints->unsubscribe(m_subscription);
    const auto devices = findChildren<CoreAudioDevice*>();
    qDeleteAll(devices);
}

bool CoreAudioMixer::enumerate()
{
    return enumerateCoreAudio();
}

IAudioDevice* CoreAudioMixer::device(const QString& id)
{
    for (QObject* child : children()) {
        auto* device = qobject_cast<IAudioDevice*>(child);
        if (device && device->id() == id)
            return device;
    }
    return nullptr;
}

// Server's thread: arrivals and removals become one enumeration each on the mixer's thread.
void CoreAudioMixer::onChange(const AudioChange& change)
{
    switch (change.kind) {
    case AudioChange::EndpointAdded:
        emit internalDeviceAdded(QString());
        break;
    case AudioChange::EndpointRemoved:
        emit internalDeviceRemoved(QString());
        break;
    case AudioChange::DefaultsChanged:
        // One default per direction: each direction's change is reported once.
        if (change.defaultRender != m_defaultRender) {
            m_defaultRender = change.defaultRender;
            emit defaultAudioDeviceChanged(m_defaultRender);
        }
        if (change.defaultCapture != m_defaultCapture) {
            m_defaultCapture = change.defaultCapture;
            emit defaultAudioDeviceChanged(m_defaultCapture);
        }
        break;
    case AudioChange::EndpointChanged:
        break;
    }
}

bool CoreAudioMixer::enumerateCoreAudio()
{
    const auto held = findChildren<CoreAudioDevice*>();
    for (CoreAudioDevice* device : held)
        device->m_mark = false;
    QList<AudioEndpointInfo> endpoints;
    if (!m_endpoints->endpoints(&endpoints)) {
        qCDebug(lcSystemActions) << "Could not enummerate.";
        return false;
    }
    for (const AudioEndpointInfo& info : qAsConst(endpoints)) {
        if (auto* existing = qobject_cast<CoreAudioDevice*>(device(info.id))) {
            existing->m_mark = true;
            continue;
        }
        CoreAudioDevice* fresh = nullptr;
        try {
            fresh = new CoreAudioDevice(m_endpoints, info);
        } catch (const std::exception& e) {
            qCDebug(lcSystemActions).noquote()
                << QStringLiteral("AudioMixer::enumerateCoreAudio / ") + QString::fromUtf8(e.what());
            continue;
        }
        fresh->setParent(this);
        fresh->m_mark = true;
        connect(fresh, &IAudioDevice::masterChanged, this, &IAudioMixer::masterChanged);
        connect(fresh, &IAudioDevice::muteChanged, this, &IAudioMixer::muteChanged);
        emit deviceArrived(info.id);
    }
    for (CoreAudioDevice* device : findChildren<CoreAudioDevice*>()) {
        if (device->m_mark)
            continue;
        const QString id = device->id();
        device->setParent(nullptr);
        emit deviceRemoved(id);
        // Gone at once: its subscription ends before anything else can reach it.
        delete device;
    }
    return true;
}

CoreAudioDevice::CoreAudioDevice(
    std::shared_ptr<AudioEndpoints> endpoints, const AudioEndpointInfo& info, QObject* parent)
    : IAudioDevice(parent)
    , m_endpoints(std::move(endpoints))
    , m_id(info.id)
    , m_name(info.name)
    , m_channels(info.channels)
    , m_flow(info.flow)
{
    AudioEndpointState state;
    if (m_endpoints->state(m_flow, m_id, &state)) {
        m_lastMaster = AudioEndpoints::toPercent(loudest(state.volumes));
        m_lastMute = state.muted;
    }
    m_subscription = m_endpoints->subscribe([this](const AudioChange& change) { onNotify(change); });
}

CoreAudioDevice::~CoreAudioDevice()
{
    m_endpoints->unsubscribe(m_subscription);
}

void CoreAudioDevice::onNotify(const AudioChange& change)
{
    if (change.kind != AudioChange::EndpointChanged || change.state.id != m_id || change.state.flow != m_flow)
        return;
    if (change.state.muted != m_lastMute) {
        m_lastMute = change.state.muted;
        emit muteChanged(m_id, m_lastMute);
    }
    const int percent = AudioEndpoints::toPercent(loudest(change.state.volumes));
    if (percent != m_lastMaster) {
        m_lastMaster = percent;
        emit masterChanged(m_id, percent);
    }
}

bool CoreAudioDevice::getMute(bool* muted)
{
    AudioEndpointState state;
    if (!m_endpoints->state(m_flow, m_id, &state))
        return false;
    *muted = state.muted;
    return true;
}

bool CoreAudioDevice::setMute(bool mute)
{
    return m_endpoints->setMute(m_flow, m_id, mute);
}

bool CoreAudioDevice::getMaster(int* level)
{
    AudioEndpointState state;
    if (!m_endpoints->state(m_flow, m_id, &state))
        return false;
    *level = AudioEndpoints::toPercent(loudest(state.volumes));
    return true;
}

bool CoreAudioDevice::setMaster(int level)
{
    AudioEndpointState state;
    if (!m_endpoints->state(m_flow, m_id, &state) || state.volumes.isEmpty())
        return false;
    // Scaling keeps the balance between the channels.
    const quint32 target = AudioEndpoints::fromPercent(level);
    const quint32 top = loudest(state.volumes);
    QVector<quint32> volumes = state.volumes;
    for (quint32& v : volumes)
        v = top == 0 ? target : quint32((quint64(v) * target + top / 2) / top);
    return m_endpoints->setVolumes(m_flow, m_id, volumes);
}

bool CoreAudioDevice::getChannel(int channel, int* level)
{
    AudioEndpointState state;
    if (!m_endpoints->state(m_flow, m_id, &state) || channel < 0 || channel >= state.volumes.size())
        return false;
    *level = AudioEndpoints::toPercent(state.volumes.at(channel));
    return true;
}

bool CoreAudioDevice::setChannel(int channel, int level)
{
    AudioEndpointState state;
    if (!m_endpoints->state(m_flow, m_id, &state) || channel < 0 || channel >= state.volumes.size())
        return false;
    state.volumes[channel] = AudioEndpoints::fromPercent(level);
    return m_endpoints->setVolumes(m_flow, m_id, state.volumes);
}

bool CoreAudioDevice::setDefault(int role)
{
    // The server keeps one default per direction for every role.
    Q_UNUSED(role)
    return m_endpoints->setDefault(m_flow, m_id);
}

} // namespace Nortavex
