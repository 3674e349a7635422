#include "meshlinkcomponent.h"

#include "controllerfactorybackend.h"
#include "meshlinkdevice.h"
#include "nodeminder.h"

#include "meshlink/controller.h"
#include "meshlink/filesecretstore.h"
#include "meshlink/stacktimings.h"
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
    connect(m_controller, &Meshlink::Controller::initialized, this, &MeshlinkComponent::onInitialized);
    connect(m_controller, &Meshlink::Controller::transportLost, this, &MeshlinkComponent::onTransportLost);
    connect(m_controller, &Meshlink::Controller::learnModeFinished, this,
        &MeshlinkComponent::onSecureInclusionFinished);
    connect(m_controller, &Meshlink::Controller::refused, this, &MeshlinkComponent::onRefused);
    connect(m_controller, &Meshlink::Controller::networkStep, this, &MeshlinkComponent::onNetworkStep);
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
    ++m_retryGeneration;
    const Meshlink::StackTimings& timings = Meshlink::StackTimings::current();
    m_failure.setRetryDelays(timings.reopenDelay, timings.reopenMaxDelay);
    openTransport();
    Nortavex::Component::start();
}

void MeshlinkComponent::stop()
{
    ++m_retryGeneration;
    watchPort(false);
    flushSaves();
    m_controller->closeTransport();
    Nortavex::Component::stop();
}

QString MeshlinkComponent::portText() const
{
    if (m_configuration.contains(QStringLiteral("serial")))
        return m_configuration.value(QStringLiteral("serial")).toString();
    return QStringLiteral("USB stick");
}

void MeshlinkComponent::openTransport()
{
    if (m_configuration.contains(QStringLiteral("serial")))
        m_controller->openSerialPort(m_configuration.value(QStringLiteral("serial")).toString());
    else if (m_configuration.contains(QStringLiteral("thinkstick")))
        m_controller->openControlThink(QString());
    else
        return;
    // Both transports open at once or not at all; once open, initialisation follows and its
    // outcome arrives through onInitialized.
    if (m_controller->isConnected())
        return;
    // A port that was lost, or could not be opened, and still cannot: the same fault, told once.
    if (m_reach == PortNotOpen) {
        scheduleRetry();
        return;
    }
    const QString why = m_controller->transportError();
    unreachable(PortNotOpen, QStringLiteral("MeshlinkComponent::start / "),
        why.isEmpty() ? tr("port %1 cannot be opened").arg(portText())
                      : tr("port %1 cannot be opened (%2)").arg(portText(), why));
    scheduleRetry();
}

void MeshlinkComponent::onTransportLost(const QString& reason)
{
    if (!isRunning())
        return;
    unreachable(PortNotOpen, QStringLiteral("MeshlinkComponent::onTransportLost / "),
        reason.isEmpty() ? tr("port %1 lost").arg(portText())
                         : tr("port %1 lost (%2)").arg(portText(), reason));
    // The same road as a port missing at start.
    scheduleRetry();
}

void MeshlinkComponent::onSecureInclusionFinished(
    Meshlink::Controller::LearnOutcome outcome, const QString& reason)
{
    if (!m_host)
        return;
    QString text;
    IZandor6::LogLevel level = IZandor6::Message;
    switch (outcome) {
    case Meshlink::Controller::LearnIncludedWithKey:
        text = QStringLiteral("MeshlinkComponent::onSecureInclusionFinished / ")
            + tr("the controller on %1 was included into another network and given its network key (S0 "
                 "granted): %2")
                  .arg(portText(), reason);
        break;
    case Meshlink::Controller::LearnIncludedWithoutKey:
        level = IZandor6::Warning;
        text = QStringLiteral("MeshlinkComponent::onSecureInclusionFinished / ")
            + tr("the controller that included the controller on %1 did not hand over its network key (S0 "
                 "not granted): secure devices of that network cannot be used (%2)")
                  .arg(portText(), reason);
        break;
    case Meshlink::Controller::LearnOwnNetwork:
        text = QStringLiteral("MeshlinkComponent::onLearnModeFinished / ")
            + tr("learn mode of the controller on %1 done: %2").arg(portText(), reason);
        break;
    case Meshlink::Controller::LearnNotIncluded:
        text = QStringLiteral("MeshlinkComponent::onLearnModeFinished / ")
            + tr("learn mode of the controller on %1 ended without an inclusion: %2").arg(portText(), reason);
        break;
    case Meshlink::Controller::LearnFailed:
        level = IZandor6::Warning;
        text = QStringLiteral("MeshlinkComponent::onLearnModeFinished / ")
            + tr("the inclusion of the controller on %1 into another network failed: %2")
                  .arg(portText(), reason);
        break;
    }
    qCDebug(lcMeshlink).noquote() << text;
    m_host->log(level, QStringLiteral("Z-Wave"), text, QString(), 0);
}

void MeshlinkComponent::onNetworkStep(bool add, Meshlink::Controller::NetworkStep step, quint8 nodeId)
{
    if (!m_host || step < Meshlink::Controller::StepDone)
        return;
    const QString port = portText();
    QString text;
    IZandor6::LogLevel level = IZandor6::Message;
    switch (step) {
    case Meshlink::Controller::StepDone:
        text = add ? tr("node %1 was added to the network of the controller on %2").arg(nodeId).arg(port)
                   : tr("node %1 was removed from the network of the controller on %2").arg(nodeId).arg(port);
        break;
    case Meshlink::Controller::StepFailed:
        level = IZandor6::Warning;
        text = add ? tr("the inclusion of a node by the controller on %1 failed").arg(port)
                   : tr("the exclusion of a node by the controller on %1 failed").arg(port);
        break;
    case Meshlink::Controller::StepTimedOut:
        level = IZandor6::Warning;
        text = add ? tr("the inclusion by the controller on %1 timed out: no node came").arg(port)
                   : tr("the exclusion by the controller on %1 timed out: no node came").arg(port);
        break;
    default:
        text = add ? tr("the inclusion by the controller on %1 was stopped").arg(port)
                   : tr("the exclusion by the controller on %1 was stopped").arg(port);
        break;
    }
    text.prepend(QStringLiteral("MeshlinkComponent::onNetworkStep / "));
    qCDebug(lcMeshlink).noquote() << text;
    m_host->log(level, QStringLiteral("Z-Wave"), text, QString(), 0);
}

void MeshlinkComponent::onRefused(const QString& reason)
{
    qCWarning(lcMeshlink).noquote() << reason;
    if (m_host)
        m_host->log(IZandor6::Warning, QStringLiteral("Z-Wave"), reason, QString(), 0);
}

void MeshlinkComponent::watchPort(bool on)
{
    if (!on) {
        delete m_portWatcher;
        m_portWatcher = nullptr;
        return;
    }
    if (m_portWatcher || !m_configuration.contains(QStringLiteral("serial")))
        return;
    const QString folder = QFileInfo(portText()).absolutePath();
    if (!QFileInfo(folder).isDir())
        return; // the timed attempts alone then
    m_portWatcher = new QFileSystemWatcher(this);
    connect(
        m_portWatcher, &QFileSystemWatcher::directoryChanged, this, &MeshlinkComponent::onPortFolderChanged);
    m_portWatcher->addPath(folder);
}

void MeshlinkComponent::onPortFolderChanged()
{
    if (m_portCheckPending || !QFileInfo::exists(portText()))
        return;
    // A device node appears before it is ready for everybody: a moment's grace, and one attempt
    // for a burst of changes.
    m_portCheckPending = true;
    const quint64 generation = m_retryGeneration;
    QTimer::singleShot(200, this, [this, generation]() {
        m_portCheckPending = false;
        if (generation == m_retryGeneration && isRunning() && !m_controller->isConnected()) {
            ++m_retryGeneration;
            openTransport();
        }
    });
}

void MeshlinkComponent::onInitialized(bool ok)
{
    // A stopped component's last request may still fail by its time-out: no news then. Nor
    // from a port that broke meanwhile: its loss has been told and its reopen is on the way.
    if (!isRunning() || !m_controller->isConnected())
        return;
    if (ok) {
        ++m_retryGeneration;
        watchPort(false);
        reachable();
        return;
    }
    unreachable(NoAnswer, QStringLiteral("MeshlinkComponent::onInitialized / "),
        tr("no answer from the controller on %1").arg(portText()));
    // A chip that answered at all (refusals, broken frames) is mostly one that has just been
    // plugged in: tried again soon. Only a silent one is tried ever further apart.
    if (m_controller->chipAnswered())
        m_failure.resetRetry();
    // Opening the port again starts the initialisation again.
    scheduleRetry();
}

void MeshlinkComponent::scheduleRetry()
{
    const int wait = m_failure.nextRetryMs();
    const quint64 generation = ++m_retryGeneration;
    qCDebug(lcMeshlink) << "MeshlinkComponent::scheduleRetry / trying again in" << wait << "ms";
    watchPort(true);
    QTimer::singleShot(wait, this, [this, generation]() {
        if (generation == m_retryGeneration && isRunning())
            openTransport();
    });
}

void MeshlinkComponent::unreachable(Reach reach, const QString& source, const QString& text)
{
    const QString reason = source + text;
    const Reach before = m_reach;
    m_reach = reach;
    m_reachText = text;
    if (!m_failure.fail(reason, m_host, QStringLiteral("Z-Wave"))) {
        if (before != reach)
            emit reachChanged();
        return;
    }
    qCWarning(lcMeshlink).noquote() << reason;
    for (Nortavex::Device* device : findDevices(QString())) {
        if (!m_statusBeforeError.contains(device->id()))
            m_statusBeforeError.insert(device->id(), device->status());
        device->setHardwareStatus(Nortavex::Device::ERROR);
    }
    emit reachChanged();
}

void MeshlinkComponent::reachable()
{
    const Reach before = m_reach;
    m_reach = Answers;
    const quint32 homeId = m_controller->homeId();
    const quint32 earlier = m_homeId;
    m_homeId = homeId;
    const auto hex = [](quint32 id) { return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')); };
    const QString text = QStringLiteral("MeshlinkComponent::onInitialized / ")
        + (earlier == 0 || earlier == homeId
                ? tr("the controller on %1 answers again").arg(portText())
                : tr("the controller on %1 answers again, but now belongs to another network (home id %2, "
                     "was %3); the devices and records of network %3 are kept")
                      .arg(portText(), hex(homeId), hex(earlier)));
    if (!m_failure.recover(m_host, QStringLiteral("Z-Wave"), text)) {
        if (before != Answers)
            emit reachChanged();
        return;
    }
    qCDebug(lcMeshlink).noquote() << text;
    for (Nortavex::Device* device : findDevices(QString())) {
        // A node's device stays in error until the controller has its node again (its status
        // then comes from the node): restoring it before would show it OK for a moment.
        const QStringList ids = device->internalId().split(QLatin1Char('-'));
        const bool isController = device->internalId() == QLatin1String("0-0");
        if (!isController && ids.size() == 2
            && !m_controller->node(quint8(ids.at(0).toInt()), quint8(ids.at(1).toInt())))
            continue;
        device->setHardwareStatus(m_statusBeforeError.value(device->id(), Nortavex::Device::UNKNOWN));
    }
    m_statusBeforeError.clear();
    // The nodes read during this initialisation have the last word on their devices.
    onNodesChanged();
    emit reachChanged();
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
        // Every initialisation (a reopen, a reset, another network) makes new node objects: a
        // minder of an earlier object would never hear the new one's reports.
        const auto existing = m_nodeMinders.value(key);
        if (!existing || existing->node() != node) {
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
