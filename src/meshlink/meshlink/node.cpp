#include "meshlink/node.h"

#include <QDebug>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

namespace Meshlink
{

Node::Node(IMeshlinkAPI* api, quint8 nodeId, quint8 endPointId, const QVariant& storedData,
    ClassListRequest commandClassLookup)
    : m_api(api)
    , m_nodeId(nodeId)
    , m_endPointId(endPointId)
    , m_classListRequest(std::move(commandClassLookup))
{
    load(storedData);
}

Node::~Node()
{
    qDebug().noquote() << QStringLiteral("Node::~Node / ") << m_nodeId << m_endPointId;
}

void Node::load(const QVariant& record)
{
    const QVariantMap map = record.toMap();
    if (!map.contains(QStringLiteral("basic")))
        return;
    m_basic = quint8(map.value(QStringLiteral("basic")).toInt());
    m_generic = quint8(map.value(QStringLiteral("generic")).toInt());
    m_specific = quint8(map.value(QStringLiteral("specific")).toInt());
    m_security = quint8(map.value(QStringLiteral("security")).toInt());
    m_capability = quint8(map.value(QStringLiteral("cap")).toInt());
    m_reserved = quint8(map.value(QStringLiteral("reserved")).toInt());
    if (map.contains(QStringLiteral("commandClasses"))) {
        for (const QVariant& v : map.value(QStringLiteral("commandClasses")).toList()) {
            const QVariantMap c = v.toMap();
            const quint16 id = quint16(c.value(QStringLiteral("id")).toInt());
            m_classes.insert(id, c.value(QStringLiteral("secure")).toBool());
            m_versions.insert(
                id, c.contains(QStringLiteral("version")) ? c.value(QStringLiteral("version")).toInt() : -1);
        }
        m_classesKnown = true;
    }
    m_securelyIncluded = map.value(QStringLiteral("securelyIncluded")).toBool();
}

void Node::save()
{
    QVariantMap map;
    map.insert(QStringLiteral("basic"), m_basic);
    map.insert(QStringLiteral("generic"), m_generic);
    map.insert(QStringLiteral("specific"), m_specific);
    map.insert(QStringLiteral("security"), m_security);
    map.insert(QStringLiteral("cap"), m_capability);
    map.insert(QStringLiteral("reserved"), m_reserved);
    if (m_classesKnown) {
        QVariantList classes;
        for (auto it = m_classes.cbegin(); it != m_classes.cend(); ++it) {
            QVariantMap c;
            c.insert(QStringLiteral("id"), it.key());
            c.insert(QStringLiteral("version"), m_versions.value(it.key(), -1));
            c.insert(QStringLiteral("secure"), it.value());
            c.insert(QStringLiteral("handler"), QVariant());
            c.insert(QStringLiteral("specificHandler"), QVariant());
            classes << c;
        }
        map.insert(QStringLiteral("commandClasses"), classes);
    }
    if (m_securelyIncluded)
        map.insert(QStringLiteral("securelyIncluded"), true);
    emit save(m_nodeId, m_endPointId, map);
}

void Node::setThisPtr(QWeakPointer<Node> self)
{
    m_self = self;
    qDebug().noquote() << QStringLiteral("Node::setThisPtr / ") << m_nodeId;
}

void Node::setDetails(
    quint8 capability, quint8 security, quint8 reserved, quint8 basic, quint8 generic, quint8 specific)
{
    if (capability != m_capability || security != m_security || reserved != m_reserved || basic != m_basic
        || generic != m_generic || specific != m_specific) {
        qDebug().noquote() << QStringLiteral("Node::setDetails / node details changed, reloading.")
                           << m_nodeId;
        m_classesKnown = false;
        m_capability = capability;
        m_security = security;
        m_reserved = reserved;
        m_basic = basic;
        m_generic = generic;
        m_specific = specific;
        save();
    }
    initialize();
}

void Node::applyClassList(const QList<quint16>& classes, bool secure)
{
    for (quint16 id : classes) {
        if (id == 0xEF)
            break;
        m_classes.insert(id, secure);
        m_versions.insert(id, -1);
    }
}

void Node::initialize()
{
    if (!m_classesKnown) {
        if (!m_classListRequest)
            return;
        QPointer<Node> self(this);
        m_classListRequest(m_nodeId, m_endPointId, [self](bool ok, QList<quint16> classes) {
            if (!self)
                return;
            qDebug().noquote() << QStringLiteral("Node::initialize / GetCommandClass - ") << ok << classes
                               << self->m_nodeId;
            if (!ok)
                return;
            if (!classes.contains(0x20))
                classes.prepend(0x20);
            self->applyClassList(classes, false);
            self->m_classesKnown = true;
            self->save();
            self->initialize();
        });
        return;
    }
    if (!m_securelyIncluded && m_classes.contains(0x98)) {
        emit includeMeSecurely(m_nodeId, m_basic);
        return;
    }
    for (const auto& endPoint : qAsConst(m_endPoints))
        emit endPointArrived(m_nodeId, endPoint->endPointId(), endPoint->genericDeviceClass(),
            endPoint->specificDeviceClass(), endPoint->classes());
    emit initialized(m_nodeId, m_endPointId);
}

void Node::onCommand(CommandPtr command)
{
    if (!command)
        return;
    if (command->commandClass() == 0x84 && command->command() == 0x07)
        onWakeUp();
}

void Node::onSecureInclusionFinished(bool success)
{
    m_securelyIncluded = success;
    if (!success) {
        qDebug().noquote() << QStringLiteral("Node::onSecureInclusionFinished / failed. ") << m_nodeId;
        return;
    }
    save();
    initialize();
}

void Node::onWakeUp()
{
    save();
}

void Node::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(status);
}

} // namespace Meshlink
