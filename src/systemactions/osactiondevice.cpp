#include "osactiondevice.h"

#include "audiodevicelist.h"
#include "coreaudiomixer.h"
#include "folderwatcher.h"
#include "setvolumeaction.h"
#include "simpleosaction.h"
#include "xpaudiomixer.h"

#include "zandor/izandor6.h"

#include <QDebug>
#include <QMetaEnum>

#include "systemactionslogging.h"
#include <stdexcept>

OsActionDevice::OsActionDevice(QObject* parent)
    : IZandorDevice(parent)
{
}

OsActionDevice::~OsActionDevice() = default;

QString OsActionDevice::name()
{
    return QStringLiteral("OS Actions");
}

QString OsActionDevice::description()
{
    return QStringLiteral("Operating System Manipulation Actions");
}

quint64 OsActionDevice::id()
{
    return DeviceId;
}

bool OsActionDevice::init(IZandor6* host)
{
    m_host = host;
    m_initialized = true;
    if (host->isBackEnd()) {
        m_luaBinderHandle = host->registerForLuaEvents(&FolderWatcher::fileSystemWatcherBinder, 100);
        // The mixer outlives deinit; a second init keeps it, so every audio event is raised once.
        if (!m_mixer) {
            try {
                m_mixer = new Nortavex::CoreAudioMixer(this);
            } catch (const std::exception& e) {
                qCDebug(lcSystemActions).noquote()
                    << QStringLiteral("OsActionDevice::init / could not create CoreAudioMixer: ")
                        + QString::fromUtf8(e.what());
                m_mixer = new Nortavex::XPAudioMixer(this);
            }
            connect(m_mixer, &Nortavex::IAudioMixer::deviceArrived, this, &OsActionDevice::emitDevices);
            connect(m_mixer, &Nortavex::IAudioMixer::deviceRemoved, this, &OsActionDevice::emitDevices);
            connect(m_mixer, &Nortavex::IAudioMixer::defaultAudioDeviceChanged, this,
                &OsActionDevice::onDefaultAudioDeviceChanged);
            connect(m_mixer, &Nortavex::IAudioMixer::masterChanged, this, &OsActionDevice::onMasterChanged);
            connect(m_mixer, &Nortavex::IAudioMixer::muteChanged, this, &OsActionDevice::onMuteChanged);
            m_mixer->enumerate();
        }
    }
    m_setVolumeAction = new SetVolumeAction(m_mixer, host);
    if (!host->isBackEnd())
        emit outbound(id(), DeviceListMessage, QByteArray());
    m_actionList << QSharedPointer<IZandorAction>(m_setVolumeAction);
    const QMetaEnum types = QMetaEnum::fromType<SimpleOSAction::SimpleOSActionType>();
    for (int i = 0; i < types.keyCount(); ++i)
        m_actionList << QSharedPointer<IZandorAction>(new SimpleOSAction(types.value(i), host));
    return true;
}

bool OsActionDevice::initialized()
{
    return m_initialized;
}

bool OsActionDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> OsActionDevice::actions()
{
    return m_actionList;
}

void OsActionDevice::start() { }

void OsActionDevice::stop() { }

void OsActionDevice::deinit()
{
    if (m_luaBinderHandle >= 0 && m_host)
        m_host->unregisterForLuaEvents(m_luaBinderHandle);
    m_luaBinderHandle = -1;
    m_setVolumeAction = nullptr;
    m_actionList.clear();
    m_initialized = false;
}

bool OsActionDevice::hasConfig()
{
    return false;
}

QWidget* OsActionDevice::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

void OsActionDevice::inbound(quint64 id, quint64 msgId, QByteArray message)
{
    Q_UNUSED(id)
    if (msgId != DeviceListMessage || !m_host)
        return;
    if (m_host->isBackEnd()) {
        if (m_mixer)
            emitDevices();
        return;
    }
    if (!m_setVolumeAction)
        return;
    AudioDeviceList devices;
    // A damaged list is dropped whole.
    if (readAudioDeviceList(message, &devices))
        m_setVolumeAction->setDevices(devices);
}

void OsActionDevice::emitDevices()
{
    if (!m_mixer)
        return;
    AudioDeviceList devices;
    for (Nortavex::IAudioDevice* device : m_mixer->findChildren<Nortavex::IAudioDevice*>())
        devices << rAudioDevice { device->id(), device->name(), device->channelCount(),
            device->isPlayback() };
    emit outbound(id(), DeviceListMessage, writeAudioDeviceList(devices));
}

void OsActionDevice::onDefaultAudioDeviceChanged(QString id)
{
    if (!m_host || !m_host->isBackEnd())
        return;
    m_host->triggerEvent(QStringLiteral("DefaultAudioDeviceChanged - ") + id, 2, { id }, 0);
}

void OsActionDevice::onMasterChanged(QString id, int volume)
{
    if (!m_host || !m_host->isBackEnd())
        return;
    m_host->triggerEvent(QStringLiteral("MasterLevelChanged - ") + id, 2, { id, QString::number(volume) }, 0);
}

void OsActionDevice::onMuteChanged(QString id, bool muted)
{
    if (!m_host || !m_host->isBackEnd())
        return;
    m_host->triggerEvent(
        QStringLiteral("MasterMuteChanged - ") + id, 2, { id, QString::number(muted ? 1 : 0) }, 0);
}
