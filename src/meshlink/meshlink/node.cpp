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

namespace
{

    // Numbers read back from the JSON file arrive as doubles; every integer read goes through here.
    int intOf(const QVariantMap& map, const QString& key)
    {
        return map.value(key).toInt();
    }

} // namespace

void Node::load(const QVariant& record)
{
    const QVariantMap map = record.toMap();
    // Without the device bytes nothing else is trusted: the node is interviewed from the start.
    if (!map.contains(QStringLiteral("basic")))
        return;
    m_basic = quint8(intOf(map, QStringLiteral("basic")));
    m_generic = quint8(intOf(map, QStringLiteral("generic")));
    m_specific = quint8(intOf(map, QStringLiteral("specific")));
    m_security = quint8(intOf(map, QStringLiteral("security")));
    m_capability = quint8(intOf(map, QStringLiteral("cap")));
    m_reserved = quint8(intOf(map, QStringLiteral("reserved")));
    if (map.contains(QStringLiteral("commandClasses"))) {
        for (const QVariant& v : map.value(QStringLiteral("commandClasses")).toList()) {
            const QVariantMap c = v.toMap();
            const quint16 id = quint16(intOf(c, QStringLiteral("id")));
            m_classes.insert(id, c.value(QStringLiteral("secure")).toBool());
            m_versions.insert(
                id, c.contains(QStringLiteral("version")) ? intOf(c, QStringLiteral("version")) : -1);
            m_handlerSettings.insert(id, c.value(QStringLiteral("handler")));
            m_specificHandlerSettings.insert(id, c.value(QStringLiteral("specificHandler")));
        }
        m_classesKnown = true;
    }
    if (map.contains(QStringLiteral("manufacturerId"))) {
        m_manufacturerId = quint16(intOf(map, QStringLiteral("manufacturerId")));
        m_productType = quint16(intOf(map, QStringLiteral("productType")));
        m_productId = quint16(intOf(map, QStringLiteral("productId")));
        m_manufacturerKnown = true;
    }
    if (map.contains(QStringLiteral("meshlinkLibraryType"))) {
        m_libraryType = quint8(intOf(map, QStringLiteral("meshlinkLibraryType")));
        m_protocolVersion = quint8(intOf(map, QStringLiteral("meshlinkProtocolVersion")));
        m_protocolSubVersion = quint8(intOf(map, QStringLiteral("meshlinkProtocolSubVersion")));
        m_applicationVersion = quint8(intOf(map, QStringLiteral("applicationVersion")));
        m_applicationSubVersion = quint8(intOf(map, QStringLiteral("applicationSubVersion")));
        m_versionInfoKnown = true;
    }
    if (map.contains(QStringLiteral("endPoints"))) {
        for (const QVariant& v : map.value(QStringLiteral("endPoints")).toList()) {
            const QVariantMap e = v.toMap();
            // An element without its node id is not an end point; it leaves no empty entry.
            if (!e.contains(QStringLiteral("nodeId")))
                continue;
            QList<quint16> classes;
            for (const QVariant& c : e.value(QStringLiteral("classes")).toList())
                classes << quint16(c.toInt());
            m_endPoints << EndPointInfoPtr::create(quint8(intOf(e, QStringLiteral("nodeId"))),
                quint8(intOf(e, QStringLiteral("genericDeviceClass"))),
                quint8(intOf(e, QStringLiteral("specificDeviceClass"))),
                quint8(intOf(e, QStringLiteral("endPointId"))), classes,
                intOf(e, QStringLiteral("dynamic")) != 0);
        }
        m_endPointsKnown = true;
    }
    if (map.contains(QStringLiteral("securelyIncluded")))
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
            c.insert(QStringLiteral("handler"), m_handlerSettings.value(it.key()));
            c.insert(QStringLiteral("specificHandler"), m_specificHandlerSettings.value(it.key()));
            classes << c;
        }
        map.insert(QStringLiteral("commandClasses"), classes);
    }
    if (m_manufacturerKnown) {
        map.insert(QStringLiteral("manufacturerId"), m_manufacturerId);
        map.insert(QStringLiteral("productType"), m_productType);
        map.insert(QStringLiteral("productId"), m_productId);
    }
    if (m_versionInfoKnown) {
        map.insert(QStringLiteral("meshlinkLibraryType"), m_libraryType);
        map.insert(QStringLiteral("meshlinkProtocolVersion"), m_protocolVersion);
        map.insert(QStringLiteral("meshlinkProtocolSubVersion"), m_protocolSubVersion);
        map.insert(QStringLiteral("applicationVersion"), m_applicationVersion);
        map.insert(QStringLiteral("applicationSubVersion"), m_applicationSubVersion);
    }
    if (m_endPointsKnown) {
        QVariantList endPoints;
        for (const EndPointInfoPtr& ep : qAsConst(m_endPoints)) {
            QVariantList classes;
            for (quint16 c : ep->classes())
                classes << c;
            endPoints << QVariantMap { { QStringLiteral("nodeId"), ep->nodeId() },
                { QStringLiteral("genericDeviceClass"), ep->genericDeviceClass() },
                { QStringLiteral("specificDeviceClass"), ep->specificDeviceClass() },
                { QStringLiteral("endPointId"), ep->endPointId() },
                { QStringLiteral("dynamic"), ep->isDynamic() }, { QStringLiteral("classes"), classes } };
        }
        map.insert(QStringLiteral("endPoints"), endPoints);
    }
    if (m_securelyIncluded)
        map.insert(QStringLiteral("securelyIncluded"), true);
    emit save(m_nodeId, m_endPointId, map);
}

void Node::setHandlerData(quint16 commandClass, const QVariant& data)
{
    if (!m_classes.contains(commandClass))
        return;
    m_handlerSettings.insert(commandClass, data);
    save();
}

void Node::setSpecificHandlerData(quint16 commandClass, const QVariant& data)
{
    if (!m_classes.contains(commandClass))
        return;
    m_specificHandlerSettings.insert(commandClass, data);
    save();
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
