#include "linkmodemplugindevice.h"

#include "insteoncomponentmanager.h"
#include "insteonfrontendcomponentmanager.h"
#include "linkmodemlogging.h"
#include "shared/boundedread.h"
#include "zandor/izandor6.h"

#include <QDataStream>
#include <QSerialPortInfo>

LinkmodemPluginDevice::LinkmodemPluginDevice() = default;

LinkmodemPluginDevice::~LinkmodemPluginDevice() = default;

QString LinkmodemPluginDevice::name()
{
    return tr("Insteon Plugin");
}

QString LinkmodemPluginDevice::description()
{
    return tr("Insteon Plugin, for Insteon PLM and Insteon Hub");
}

quint64 LinkmodemPluginDevice::id()
{
    return DeviceId;
}

bool LinkmodemPluginDevice::init(IZandor6* host)
{
    m_host = host;
    m_initialized = true;
    if (host && host->isBackEnd()) {
        m_backEnd = new InsteonComponentManager(DeviceId, this);
        connect(m_backEnd.data(), &InsteonComponentManager::transmitPlmMessage, this,
            &LinkmodemPluginDevice::transmitPLMMessage);
        m_backEnd->setHost(host);
        return true;
    }
    m_frontEnd = new InsteonFrontendComponentManager(DeviceId, this);
    connect(m_frontEnd.data(), &InsteonFrontendComponentManager::transmitPlmMessage, this,
        &LinkmodemPluginDevice::transmitPLMMessage);
    emit outbound(id(), MsgPortListRequest, QByteArray());
    return true;
}

bool LinkmodemPluginDevice::initialized()
{
    return m_initialized;
}

bool LinkmodemPluginDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> LinkmodemPluginDevice::actions()
{
    return m_actions;
}

IZandorComponentManager* LinkmodemPluginDevice::componentManager()
{
    if (m_backEnd)
        return m_backEnd.data();
    return m_frontEnd.data();
}

void LinkmodemPluginDevice::start() { }

void LinkmodemPluginDevice::stop() { }

void LinkmodemPluginDevice::deinit()
{
    m_actions.clear();
    m_initialized = false;
    qCDebug(lcLinkmodem) << "LinkmodemPluginDevice::deinit / deleting component managers.";
    if (m_backEnd) {
        // The host may go before the deferred deletion runs; its Lua binder must not outlive it.
        m_backEnd->setHost(nullptr);
        m_backEnd->deleteLater();
    }
    m_backEnd = nullptr;
    if (m_frontEnd)
        m_frontEnd->deleteLater();
    m_frontEnd = nullptr;
}

bool LinkmodemPluginDevice::hasConfig()
{
    return true;
}

QWidget* LinkmodemPluginDevice::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

void LinkmodemPluginDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(deviceId)
    if (msgId == MsgPlm) {
        // Lengths from the other half are checked before anything is allocated.
        QDataStream in(message);
        qint64 componentId = 0;
        QByteArray bytes;
        if (Nortavex::BoundedRead::readNumber(in, componentId))
            Nortavex::BoundedRead::readByteArray(in, bytes);
        if (m_backEnd)
            m_backEnd->processMessage(quint64(componentId), bytes);
        else if (m_frontEnd)
            m_frontEnd->processMessage(quint64(componentId), bytes);
        return;
    }
    if (msgId == MsgPortListRequest) {
        QStringList ports;
        const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo& info : available)
            ports << info.portName();
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << ports;
        emit outbound(id(), MsgPortList, bytes);
        return;
    }
    if (msgId == MsgPortList) {
        QDataStream in(message);
        QStringList ports;
        if (!Nortavex::BoundedRead::readStringList(in, ports)) {
            qCDebug(lcLinkmodem) << "LinkmodemPluginDevice::inbound / unreadable port list.";
            return;
        }
        if (m_frontEnd)
            m_frontEnd->setPortList(ports);
    }
}

void LinkmodemPluginDevice::transmitPLMMessage(quint64 componentId, QByteArray message)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint64(componentId) << message;
    emit outbound(id(), MsgPlm, bytes);
}
