#include "meshlink/node.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/manufacturerspecific.h"
#include "meshlink/commandClass/multichannel.h"
#include "meshlink/commandClass/security.h"
#include "meshlink/commandClass/version.h"
#include "meshlink/commandclasses.h"
#include "meshlink/handler/alarmhandler.h"
#include "meshlink/handler/associationhandler.h"
#include "meshlink/handler/basichandler.h"
#include "meshlink/handler/batteryhandler.h"
#include "meshlink/handler/configurationhandler.h"
#include "meshlink/handler/doorlockhandler.h"
#include "meshlink/handler/meterhandler.h"
#include "meshlink/handler/sensorbinaryhandler.h"
#include "meshlink/handler/sensormultilevelhandler.h"
#include "meshlink/handler/switchallhandler.h"
#include "meshlink/handler/switchbinaryhandler.h"
#include "meshlink/handler/switchmultilevelhandler.h"
#include "meshlink/handler/thermostatfanmodehandler.h"
#include "meshlink/handler/thermostatfanstatehandler.h"
#include "meshlink/handler/thermostatmodehandler.h"
#include "meshlink/handler/thermostatoperatingstatehandler.h"
#include "meshlink/handler/thermostatsetbackhandler.h"
#include "meshlink/handler/thermostatsetpointhandler.h"
#include "meshlink/transaction/commandtransaction.h"

#include <QDebug>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

namespace Meshlink
{

namespace
{

    const quint16 BasicClass = CommandClassId::Basic;
    const quint16 MultiChannelClass = CommandClassId::MultiChannel;
    const quint16 ManufacturerSpecificClass = CommandClassId::ManufacturerSpecific;
    const quint16 WakeUpClass = CommandClassId::WakeUp;
    const quint16 VersionClass = CommandClassId::Version;
    const quint16 SecurityClass = CommandClassId::Security;
    const quint16 ClassMark = CommandClassId::Mark;
    const quint8 WakeUpNotification = 0x07;
    const int InterviewRetryDelay = 100;
    const int InterviewTries = 3;
    const quint8 DefaultTransmitOptions = 0xFF;

    // Numbers read back from the JSON file arrive as doubles; every integer read goes through here.
    int intOf(const QVariantMap& map, const QString& key)
    {
        return map.value(key).toInt();
    }

} // namespace

Node::Node(IMeshlinkAPI* api, quint8 nodeId, quint8 endPointId, const QVariant& storedData,
    ClassListRequest commandClassLookup)
    : m_api(api)
    , m_nodeId(nodeId)
    , m_endPointId(endPointId)
    , m_classListRequest(std::move(commandClassLookup))
    , m_lastWakeUp(QDateTime::currentDateTime().addYears(-1))
{
    load(storedData);
}

Node::~Node()
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Node::~Node / ") << m_nodeId << m_endPointId;
}

// ---- record -------------------------------------------------------------------------------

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
            CommandClassInfoPtr info = CommandClassInfoPtr::create();
            info->id = quint16(intOf(c, QStringLiteral("id")));
            info->version = c.contains(QStringLiteral("version")) ? intOf(c, QStringLiteral("version")) : -1;
            info->secure = c.value(QStringLiteral("secure")).toBool();
            info->handlerData = c.value(QStringLiteral("handler"));
            info->specificHandlerData = c.value(QStringLiteral("specificHandler"));
            m_classes.insert(info->id, info);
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
        for (const CommandClassInfoPtr& info : qAsConst(m_classes)) {
            QVariantMap c;
            c.insert(QStringLiteral("id"), info->id);
            c.insert(QStringLiteral("version"), info->version);
            c.insert(QStringLiteral("secure"), info->secure);
            c.insert(QStringLiteral("handler"), info->handlerData);
            c.insert(QStringLiteral("specificHandler"), info->specificHandlerData);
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

// ---- class table --------------------------------------------------------------------------

quint16 Node::commandClassVersion(quint16 commandClass) const
{
    const CommandClassInfoPtr info = m_classes.value(commandClass);
    return info ? quint16(info->version) : 0;
}

bool Node::isClassSecure(quint16 commandClass) const
{
    const CommandClassInfoPtr info = m_classes.value(commandClass);
    return info && info->secure;
}

ICommandClassHandlerPtr Node::handler(quint16 commandClass) const
{
    const CommandClassInfoPtr info = m_classes.value(commandClass);
    return info ? info->handler : ICommandClassHandlerPtr();
}

QVariant Node::handlerData(quint16 commandClass) const
{
    const CommandClassInfoPtr info = m_classes.value(commandClass);
    return info ? info->handlerData : QVariant();
}

QVariant Node::specificHandlerData(quint16 commandClass) const
{
    const CommandClassInfoPtr info = m_classes.value(commandClass);
    return info ? info->specificHandlerData : QVariant();
}

void Node::setHandlerData(quint16 commandClass, const QVariant& data)
{
    const CommandClassInfoPtr info = m_classes.value(commandClass);
    if (!info)
        return;
    info->handlerData = data;
    save();
}

void Node::setSpecificHandlerData(quint16 commandClass, const QVariant& data)
{
    const CommandClassInfoPtr info = m_classes.value(commandClass);
    if (!info)
        return;
    info->specificHandlerData = data;
    save();
}

bool Node::isAwake() const
{
    if (isListening())
        return true;
    return m_lastWakeUp.msecsTo(QDateTime::currentDateTime()) < AwakeWindow;
}

bool Node::isInitialized() const
{
    if (!m_classesKnown || !m_manufacturerKnown || !m_versionInfoKnown || !m_endPointsKnown)
        return false;
    for (const CommandClassInfoPtr& info : m_classes)
        if (info->version == -1)
            return false;
    return m_endPointId != 0 || !m_classes.contains(SecurityClass) || m_securelyIncluded;
}

void Node::applyClassList(const QList<quint16>& classes, bool secure)
{
    for (quint16 id : classes) {
        if (id == ClassMark)
            break;
        // A class listed again keeps its settings, learnt version and live handler.
        if (const CommandClassInfoPtr known = m_classes.value(id)) {
            known->secure = secure;
            continue;
        }
        CommandClassInfoPtr info = CommandClassInfoPtr::create();
        info->id = id;
        info->secure = secure;
        m_classes.insert(id, info);
    }
}

// ---- set-up -------------------------------------------------------------------------------

void Node::setThisPtr(QWeakPointer<Node> self)
{
    m_self = self;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Node::setThisPtr / ") << m_nodeId;
}

void Node::setDetails(
    quint8 capability, quint8 security, quint8 reserved, quint8 basic, quint8 generic, quint8 specific)
{
    // A new interview pass.
    m_secureClassesAskedThisPass = false;
    if (capability != m_capability || security != m_security || reserved != m_reserved || basic != m_basic
        || generic != m_generic || specific != m_specific) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("Node::setDetails / node details changed, reloading.") << m_nodeId;
        resetInterview();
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

void Node::resetInterview()
{
    m_classesKnown = false;
    m_manufacturerKnown = false;
    m_versionInfoKnown = false;
    m_endPointsKnown = false;
}

void Node::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(status);
}

// ---- interview ----------------------------------------------------------------------------

void Node::request(const char* step, const QByteArray& payload, bool secure, quint8 replyClass,
    quint8 replyCommand, ReplyCallback callback, const QString& suffix)
{
    // One line built in parts: the logger form of qCDebug, which cannot stand in an expression.
    QDebug line = QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC)
                      .debug(lcMeshlink())
                      .noquote();
    line << QString::fromLatin1(step) << m_nodeId << m_endPointId << payload.toHex();
    if (!suffix.isEmpty())
        line << suffix;
    CommandTransaction::Options o;
    o.retryDelay = InterviewRetryDelay;
    o.tries = InterviewTries;
    o.nodeId = m_nodeId;
    o.endPointId = m_endPointId;
    o.data = payload;
    o.transmitOptions = DefaultTransmitOptions;
    o.secure = secure;
    o.node = m_self;
    o.callback = std::move(callback);
    o.replyCommandClass = replyClass;
    o.replyCommand = replyCommand;
    ICommandTransactionPtr tx(new CommandTransaction(o));
    emit queue(tx);
}

void Node::initialize()
{
    // 1. Command classes.
    if (!m_classesKnown) {
        if (!m_classListRequest)
            return;
        QPointer<Node> self(this);
        m_classListRequest(m_nodeId, m_endPointId, [self](bool ok, QList<quint16> classes) {
            if (!self)
                return;
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("Node::initialize / GetCommandClass - ") << ok << classes << self->m_nodeId;
            if (!ok)
                return;
            if (!classes.contains(BasicClass))
                classes.prepend(BasicClass);
            self->applyClassList(classes, false);
            self->m_classesKnown = true;
            self->save();
            self->initialize();
        });
        return;
    }
    // 2. Manufacturer.
    if (!m_manufacturerKnown) {
        if (m_classes.contains(ManufacturerSpecificClass)) {
            initializeManufacturerSpecific();
            return;
        }
        m_manufacturerKnown = true;
    }
    // 3. S0 inclusion. An end point is included with its node, never on its own: asking for it
    // would run the key exchange of the whole node again.
    if (m_endPointId == 0 && !m_securelyIncluded && m_classes.contains(SecurityClass)) {
        emit includeMeSecurely(m_nodeId, m_basic);
        return;
    }
    if (m_endPointId == 0 && m_securelyIncluded && m_secureClassesPending && !m_secureClassesAskedThisPass) {
        requestSecureClasses();
        return;
    }
    // 4. End points.
    // Only the node itself lists end points; an end point has none of its own.
    if (!m_endPointsKnown) {
        if (m_endPointId == 0 && m_classes.contains(MultiChannelClass)) {
            initializeEndPointsStep1();
            return;
        }
        m_endPointsKnown = true;
    }
    // 5. Every pass announces the end points, so their nodes run their own interviews.
    for (const auto& endPoint : qAsConst(m_endPoints))
        emit endPointArrived(m_nodeId, endPoint->endPointId(), endPoint->genericDeviceClass(),
            endPoint->specificDeviceClass(), endPoint->classes());
    // 6. Class versions.
    for (const CommandClassInfoPtr& info : qAsConst(m_classes)) {
        if (info->version != -1)
            continue;
        if (m_classes.contains(VersionClass)) {
            initializeVersions();
            return;
        }
        for (const CommandClassInfoPtr& each : qAsConst(m_classes))
            each->version = 1;
        save();
        break;
    }
    // 7. Version information.
    if (!m_versionInfoKnown) {
        if (m_classes.contains(VersionClass)) {
            initializeNodeVersionInfo();
            return;
        }
        m_libraryType = 0;
        m_protocolVersion = 0;
        m_protocolSubVersion = 0;
        m_applicationVersion = 0;
        m_applicationSubVersion = 0;
        m_versionInfoKnown = true;
        save();
    }
    // 8. Handlers, then the announcement.
    initializeHandlers();
    emit initialized(m_nodeId, m_endPointId);
}

void Node::initializeManufacturerSpecific()
{
    QPointer<Node> self(this);
    request("Node::initializeManufacturerSpecific / ", CommandClass::ManufacturerSpecific::get(),
        isClassSecure(ManufacturerSpecificClass), ManufacturerSpecificClass, 0x05,
        [self](bool ok, CommandPtr reply) {
            if (!self || !ok || !reply)
                return true;
            quint16 manufacturer = 0, type = 0, product = 0;
            if (!CommandClass::ManufacturerSpecific::parseReport(reply->data(), manufacturer, type, product))
                return true;
            self->m_manufacturerId = manufacturer;
            self->m_productType = type;
            self->m_productId = product;
            self->m_manufacturerKnown = true;
            qCDebug(lcMeshlink).noquote() << QStringLiteral("Node::initializeManufacturerSpecific / ")
                                          << manufacturer << type << product;
            self->save();
            self->initialize();
            return true;
        });
}

void Node::initializeEndPointsStep1()
{
    // A step that runs again finds the same end points again: start from an empty list so they
    // are neither announced nor stored twice.
    m_endPoints.clear();
    QPointer<Node> self(this);
    request("Node::initializeEndPointsStep1 / ", CommandClass::MultiChannel::endPointGet(),
        isClassSecure(MultiChannelClass), MultiChannelClass, 0x08, [self](bool ok, CommandPtr reply) {
            if (!self || !ok || !reply)
                return true;
            bool dynamic = false, identical = false;
            quint8 count = 0;
            if (!CommandClass::MultiChannel::parseEndPointReport(reply->data(), dynamic, identical, count))
                return true;
            if (identical) {
                self->initializeEndPointsStep2(1, identical, count);
            } else {
                for (int i = 1; i <= count; ++i)
                    self->initializeEndPointsStep2(quint8(i), false, count);
            }
            return true;
        });
}

void Node::initializeEndPointsStep2(quint8 endPoint, bool identical, quint8 count)
{
    QPointer<Node> self(this);
    request("Node::initializeEndPointsStep2 / ", CommandClass::MultiChannel::capabilityGet(endPoint),
        isClassSecure(MultiChannelClass), MultiChannelClass, 0x0A,
        [self, endPoint, identical, count](bool ok, CommandPtr reply) {
            if (!self || !ok || !reply)
                return true;
            bool dynamic = false;
            quint8 id = 0, generic = 0, specific = 0;
            QList<quint16> classes;
            if (!CommandClass::MultiChannel::parseCapabilityReport(
                    reply->data(), dynamic, id, generic, specific, classes))
                return true;
            // A second answer for the same end point replaces the first.
            auto add = [&](quint8 endPointId) {
                for (int i = self->m_endPoints.size() - 1; i >= 0; --i)
                    if (self->m_endPoints.at(i)->endPointId() == endPointId)
                        self->m_endPoints.removeAt(i);
                self->m_endPoints << EndPointInfoPtr::create(
                    self->m_nodeId, generic, specific, endPointId, classes, dynamic);
            };
            if (identical) {
                for (int d = 1; d <= count; ++d)
                    add(quint8(d));
            } else {
                // The node itself is no end point, nor is one beyond the reported count.
                if (id == 0 || id > count) {
                    qCDebug(lcMeshlink).noquote()
                        << QStringLiteral("Node::initializeEndPointsStep2 / invalid end point ") << id
                        << count;
                    return true;
                }
                // Stored under the end point asked for, whatever the reply claims.
                add(endPoint);
                if (endPoint != count)
                    return true;
            }
            self->m_endPointsKnown = true;
            self->save();
            self->initialize();
            return true;
        });
}

void Node::initializeVersions()
{
    quint16 asked = 0;
    bool found = false;
    for (const CommandClassInfoPtr& info : qAsConst(m_classes)) {
        if (info->version == -1) {
            asked = info->id;
            found = true;
            break;
        }
    }
    if (!found) {
        save();
        initialize();
        return;
    }
    QPointer<Node> self(this);
    request(
        "Node::initializeVersions / getting version for: ", CommandClass::Version::commandClassGet(asked),
        isClassSecure(VersionClass), VersionClass, 0x14,
        [self, asked](bool ok, CommandPtr reply) {
            if (!self)
                return true;
            qCDebug(lcMeshlink).noquote() << QStringLiteral("Node::initializeVersions / ") << ok
                                          << (reply ? reply->data().toHex() : QByteArray());
            if (!ok || !reply) {
                qCDebug(lcMeshlink).noquote() << QStringLiteral("Node::initializeVersions / no response for ")
                                              << self->m_nodeId << asked;
                if (const CommandClassInfoPtr info = self->m_classes.value(asked))
                    info->version = 1;
                self->initializeVersions();
                return true;
            }
            quint16 reported = 0;
            quint8 version = 0;
            if (!CommandClass::Version::parseCommandClassReport(reply->data(), reported, version)) {
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("Node::initializeVersions / parse failed. ") << reply->data().toHex();
                return false;
            }
            if (reported != asked) {
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("Node::initializeVersions / wrong classId responded %1 %2")
                           .arg(reported, 0, 16)
                           .arg(asked, 0, 16);
                // The late answer to a question given up on (its class was taken as version 1)
                // still tells that class's version; the asked one is awaited on.
                const CommandClassInfoPtr late = self->m_classes.value(reported);
                if (late && late->version != -1 && late->version != version) {
                    late->version = version;
                    self->save();
                    if (late->handler)
                        late->handler->restart();
                }
                return false;
            }
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("Node::initializeVersions / classId responded %1 %2")
                       .arg(reported, 0, 16)
                       .arg(version);
            if (const CommandClassInfoPtr info = self->m_classes.value(asked)) {
                info->version = version;
                self->save();
                qCDebug(lcMeshlink).noquote() << QStringLiteral("Node::initializeVersions / saving.");
                // A handler made before its version was known (the secure classes) starts again
                // on what the version allows.
                if (info->handler)
                    info->handler->restart();
            }
            self->initializeVersions();
            return true;
        },
        QString::number(asked));
}

void Node::initializeNodeVersionInfo()
{
    QPointer<Node> self(this);
    request("Node::initializeNodeVersionInfo / ", CommandClass::Version::get(), isClassSecure(VersionClass),
        VersionClass, 0x12, [self](bool ok, CommandPtr reply) {
            if (!self || !ok || !reply)
                return true;
            quint8 library = 0, protocol = 0, protocolSub = 0, application = 0, applicationSub = 0;
            if (!CommandClass::Version::parseReport(
                    reply->data(), library, protocol, protocolSub, application, applicationSub))
                return true;
            self->m_libraryType = library;
            self->m_protocolVersion = protocol;
            self->m_protocolSubVersion = protocolSub;
            self->m_applicationVersion = application;
            self->m_applicationSubVersion = applicationSub;
            self->m_versionInfoKnown = true;
            self->save();
            self->initialize();
            return true;
        });
}

ICommandClassHandlerPtr Node::createHandler(quint16 commandClass)
{
    return createCommandClassHandler(commandClass, m_self, m_api);
}

void Node::initializeHandlers()
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Node::initializeHandlers ") << m_nodeId << m_endPointId;
    // A copy: a handler that saves its settings while it starts must not disturb the walk.
    const QList<CommandClassInfoPtr> records = m_classes.values();
    for (const CommandClassInfoPtr& info : records) {
        if (info->handler) {
            if (info->handler->isSecure() != info->secure)
                info->handler->setSecure(info->secure);
            continue;
        }
        ICommandClassHandlerPtr handler = createHandler(info->id);
        if (!handler)
            continue;
        connect(handler.data(), &ICommandClassHandler::queue, this, &Node::queue);
        info->handler = handler;
        handler->setSecure(info->secure);
        handler->restart();
        emit handlerAdded(handler);
    }
}

// ---- S0 -----------------------------------------------------------------------------------

void Node::onSecureInclusionFinished(bool success)
{
    m_securelyIncluded = success;
    if (!success) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("Node::onSecureInclusionFinished / failed. ") << m_nodeId;
        return;
    }
    // Kept at once: should the class request go unanswered, the inclusion is still not repeated.
    save();
    qCDebug(lcMeshlink).noquote() << QStringLiteral(
        "Node::onSecureInclusionFinished / Getting supported classes");
    m_secureClassesPending = true;
    requestSecureClasses();
}

void Node::requestSecureClasses()
{
    m_secureClassesAskedThisPass = true;
    QPointer<Node> self(this);
    // The reports of one request may span several frames; their lists are joined here.
    QSharedPointer<QList<quint16>> collected(new QList<quint16>);
    // The "reports to follow" of the last report and the number of reports joined so far: a
    // count that does not go down, or too many reports, would let a device grow the list forever.
    QSharedPointer<int> lastToFollow(new int(-1));
    QSharedPointer<int> frames(new int(0));
    request("Node::onSecureInclusionFinished / ", CommandClass::Security::commandsSupportedGet(), true,
        SecurityClass, 0x03, [self, collected, lastToFollow, frames](bool ok, CommandPtr reply) {
            if (!self)
                return true;
            if (!ok || !reply) {
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("Node::onSecureInclusionFinished / unable to get secure classes.");
                // The rest of this pass goes on without them; the next pass asks again.
                self->initialize();
                return true;
            }
            quint8 toFollow = 0;
            QList<quint16> classes;
            if (!CommandClass::Security::parseCommandsSupportedReport(reply->data(), toFollow, classes))
                return true;
            if ((*lastToFollow >= 0 && toFollow >= *lastToFollow) || *frames >= MaxSecureClassReports) {
                qCDebug(lcMeshlink).noquote() << QStringLiteral(
                    "Node::onSecureInclusionFinished / reports to follow do not decrease, dropped.")
                                              << toFollow << *frames;
                collected->clear();
                *lastToFollow = -1;
                *frames = 0;
                return true;
            }
            *lastToFollow = toFollow;
            ++*frames;
            collected->append(classes);
            if (toFollow != 0)
                return false;
            self->m_secureClassesPending = false;
            self->applyClassList(*collected, true);
            // The secure classes get their handlers now, before their versions are known.
            self->initializeHandlers();
            self->save();
            self->initialize();
            return true;
        });
}

// ---- incoming -----------------------------------------------------------------------------

void Node::onCommand(CommandPtr command)
{
    if (!command)
        return;
    const quint16 cls = command->commandClass();
    if (const ICommandClassHandlerPtr h = handler(cls))
        h->onCommand(command);
    if (cls != WakeUpClass)
        return;
    m_lastWakeUp = QDateTime::currentDateTime();
    if (command->command() == WakeUpNotification) {
        initialize();
        pollOnWakeUp();
    }
}

void Node::onWakeUp()
{
    save();
    pollOnWakeUp();
}

void Node::pollOnWakeUp()
{
    const QList<CommandClassInfoPtr> records = m_classes.values();
    for (const CommandClassInfoPtr& info : records)
        if (info->handler && info->handler->pollOnWakeup())
            info->handler->onPoll();
}

} // namespace Meshlink
