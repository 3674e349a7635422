#include "meshlinkcomponent.h"

#include "controllerfactorybackend.h"
#include "meshlinkdevice.h"
#include "nodeminder.h"

#include "meshlink/controller.h"
#include "meshlink/filesecretstore.h"
#include "shared/isettings.h"
#include "zandor/izandor6.h"

#include "meshlink/logging.h"
#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

MeshlinkComponent::MeshlinkComponent(IZandor6* host, ControllerFactoryBackend* publisher,
    const Nortavex::Component& description, QObject* parent)
    : Nortavex::Component(description, parent)
    , m_host(host)
{
    m_controller = new Meshlink::Controller(&m_storage);
    // The S0 key is kept apart from the records, in the host's data directory.
    m_controller->encryption().setSecretStore(
        QSharedPointer<Meshlink::FileSecretStore>::create(dataDirectory() + QStringLiteral("/secrets")));
    connect(m_controller, &Meshlink::Controller::nodesChanged, this, &MeshlinkComponent::onNodesChanged);
    connect(&m_storage, &Meshlink::JsonStorage::request, this, &MeshlinkComponent::onRequest);
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(0);
    connect(&m_saveTimer, &QTimer::timeout, this, &MeshlinkComponent::flushSaves);
    connect(&m_storage, &Meshlink::JsonStorage::save, this, [this](uint homeId, QVariant data) {
        m_pendingSaves.insert(homeId, data);
        m_saveTimer.start();
    });
    if (publisher)
        publisher->addComponent(this);

    const QByteArray text = config().toUtf8();
    qCDebug(lcMeshlink) << "MeshlinkComponent::init / Loading: " << text;
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (document.isObject())
        m_configuration = document.object().toVariantMap();
}

MeshlinkComponent::~MeshlinkComponent()
{
    flushSaves();
    m_nodeMinders.clear();
    delete m_controller;
    m_controller = nullptr;
}

QString MeshlinkComponent::dataDirectory() const
{
    return m_host && m_host->settings() ? m_host->settings()->dataPath() : QString();
}

QString MeshlinkComponent::storeFileName(quint32 homeId) const
{
    return Meshlink::JsonStorage::fileName(dataDirectory(), homeId);
}

void MeshlinkComponent::start()
{
    if (m_configuration.contains(QStringLiteral("serial")))
        m_controller->openSerialPort(m_configuration.value(QStringLiteral("serial")).toString());
    if (m_configuration.contains(QStringLiteral("thinkstick")))
        m_controller->openControlThink(QString());
    Nortavex::Component::start();
}

void MeshlinkComponent::stop()
{
    flushSaves();
    m_controller->closeTransport();
    Nortavex::Component::stop();
}

void MeshlinkComponent::onRequest(uint homeId)
{
    const QString path = storeFileName(homeId);
    const QVariant records = Meshlink::JsonStorage::readFile(path);
    if (records.isValid()) {
        m_unreadable.remove(homeId);
        m_storage.load(homeId, records);
        return;
    }
    // Missing (first start) or moved aside because it did not parse: start empty. Still there
    // means it could not be read: keep it.
    if (QFileInfo::exists(path)) {
        qCDebug(lcMeshlink)
            << "MeshlinkComponent::onRequest / store file unreadable, not written until it reads:" << path;
        m_unreadable.insert(homeId);
    }
}

void MeshlinkComponent::onSave(uint homeId, QVariant data)
{
    if (m_unreadable.contains(homeId)) {
        const QString path = storeFileName(homeId);
        const QVariant records = Meshlink::JsonStorage::readFile(path);
        if (!records.isValid() && QFileInfo::exists(path)) {
            qCDebug(lcMeshlink) << "MeshlinkComponent::onSave / store file still unreadable, not written:"
                                << path;
            return;
        }
        m_unreadable.remove(homeId);
    }
    Meshlink::JsonStorage::writeFile(storeFileName(homeId), data);
}

void MeshlinkComponent::flushSaves()
{
    const QMap<uint, QVariant> pending = m_pendingSaves;
    m_pendingSaves.clear();
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        onSave(it.key(), it.value());
}

void MeshlinkComponent::onNodesChanged()
{
    QList<quint64> unseen;
    for (Nortavex::Device* device : findDevices(QString()))
        unseen << device->id();
    const auto nodes = m_controller->nodes();
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        const Meshlink::NodePtr node = it.value();
        if (!node)
            continue;
        const QString key = QStringLiteral("%1-%2").arg(node->nodeId()).arg(node->endPointId());
        if (!m_nodeMinders.contains(key)) {
            auto minder = QSharedPointer<NodeMinder>::create(node);
            connect(minder.data(), &NodeMinder::sendEvent, this, &MeshlinkComponent::relayNodeEvent);
            m_nodeMinders.insert(key, minder);
        }
        for (Nortavex::Device* device : findDevices(key)) {
            auto* meshlinkDevice = qobject_cast<MeshlinkDevice*>(device);
            if (!meshlinkDevice)
                continue;
            unseen.removeAll(device->id());
            meshlinkDevice->setNodeProperties(node);
        }
    }
    for (quint64 id : unseen) {
        Nortavex::Device* device = findDevice(id);
        if (device && device->internalId() != QLatin1String("0-0"))
            device->setHardwareStatus(Nortavex::Device::ERROR);
    }
}

void MeshlinkComponent::relayNodeEvent(const QString& event, int id, const QStringList& payloads, int keyMod)
{
    if (m_host)
        m_host->triggerEvent(event, id, payloads, keyMod);
}
