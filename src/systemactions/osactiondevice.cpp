#include "osactiondevice.h"

#include "coreaudiomixer.h"
#include "folderwatcher.h"
#include "setvolumeaction.h"
#include "simpleosaction.h"
#include "xpaudiomixer.h"

#include "shared/streamhelpers.h"
#include "zandor/izandor6.h"

#include <QDebug>
#include <QMetaEnum>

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
                qDebug().noquote() << QStringLiteral(
                                          "OsActionDevice::init / could not create CoreAudioMixer: ")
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
    auto stream = Nortavex::makeStream(message, QIODevice::ReadOnly);
    qint32 count = 0;
    *stream >> count;
    AudioDeviceList devices;
    for (qint32 i = 0; i < count && stream->status() == QDataStream::Ok; ++i) {
        rAudioDevice device;
        qint32 channels = 0;
        *stream >> device.id >> device.name >> channels >> device.playback;
        device.channels = channels;
        if (stream->status() == QDataStream::Ok)
            devices << device;
    }
    // A damaged list is dropped whole.
    if (stream->status() != QDataStream::Ok)
        return;
    m_setVolumeAction->setDevices(devices);
}

void OsActionDevice::emitDevices()
{
    if (!m_mixer)
        return;
    const auto children = m_mixer->findChildren<Nortavex::IAudioDevice*>();
    QByteArray payload;
    auto stream = Nortavex::makeStream(payload, QIODevice::WriteOnly);
    *stream << qint32(children.size());
    for (Nortavex::IAudioDevice* device : children)
        *stream << device->id() << device->name() << qint32(device->channelCount()) << device->isPlayback();
    stream.reset();
    emit outbound(id(), DeviceListMessage, payload);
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
