#include "meshlink/handler/associationhandler.h"
#include "meshlink/commandclasses.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/association.h"
#include "meshlink/node.h"
#include "meshlink/serialapi/imeshlinkapi.h"
#include "meshlink/transaction/commandtransaction.h"

#include <QDebug>
#include <QPointer>
#include <QVariantMap>
#include <memory>

namespace Meshlink
{

namespace
{
    const QString keyMaxGroups = QStringLiteral("maxGroups");
    const QString keyGroups = QStringLiteral("groups");
    const QString keyNodes = QStringLiteral("nodes");
    const QString keyMax = QStringLiteral("max");
    const int groupReadTimeout = 3000;
    const int groupReadRetryDelay = 100;
    const int groupReadTries = 3;
    const int maxNodesPerSet = 20;
    const quint8 routingSlave = 4;
}

AssociationHandler::AssociationHandler(QWeakPointer<Node> node, IMeshlinkAPI* api)
    : ICommandClassHandler(node)
    , m_api(api)
{
}

QString AssociationHandler::name() const
{
    return tr("Associations");
}

quint8 AssociationHandler::maxNodes(quint8 group)
{
    return m_maxNodes[group];
}

void AssociationHandler::onPoll() { }

bool AssociationHandler::onCommand(CommandPtr)
{
    // Reports count only as answers to the handler's own reads.
    return false;
}

void AssociationHandler::start()
{
    ICommandClassHandler::start();
    loadSettings();
    if (m_maxGroups != 0) {
        getIncomplete();
        return;
    }
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<AssociationHandler> self(this);
    queueCommandEx(
        n->nodeId(), 0, CommandClass::Association::groupingsGet(), CommandClassId::Association, 0x06,
        [self](bool ok, const QByteArray& reply) {
            quint8 count = 0;
            if (!self || !ok || !CommandClass::Association::parseGroupingsReport(reply, count))
                return;
            if (const QSharedPointer<Node> owner = self->node())
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("CommandClass::Association /  Node ") << int(owner->nodeId())
                    << QStringLiteral(" has ") << int(count) << QStringLiteral(" groupings.");
            self->m_maxGroups = count;
            self->saveSettings();
            self->getIncomplete();
        },
        5, -1);
}

void AssociationHandler::getIncomplete()
{
    for (int g = 1; g <= m_maxGroups; ++g) {
        if (m_complete.value(quint8(g), 0) != 1)
            get(quint8(g));
    }
}

void AssociationHandler::get()
{
    for (int g = 1; g <= m_maxGroups; ++g)
        get(quint8(g));
}

void AssociationHandler::get(quint8 group)
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<AssociationHandler> self(this);
    auto first = std::make_shared<bool>(true);
    CommandTransaction::Callback callback = [self, first, group](bool ok, CommandPtr reply) {
        if (!self || !ok || !reply)
            return true;
        if (*first) {
            *first = false;
            self->m_expectedSequence = 255;
            self->m_groups[group].clear();
            self->m_complete[group] = 0;
            if (const QSharedPointer<Node> owner = self->node())
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("Sending Association::Get for group id ") << int(group)
                    << QStringLiteral(" on node ") << int(owner->nodeId());
        }
        return self->processGet(reply->data(), group);
    };
    CommandTransaction::Options o;
    o.timeout = groupReadTimeout;
    o.retryDelay = groupReadRetryDelay;
    o.tries = groupReadTries;
    o.nodeId = n->nodeId();
    o.endPointId = n->endPointId();
    o.data = CommandClass::Association::get(group);
    o.transmitOptions = 0xFF;
    o.secure = isSecure();
    o.node = n;
    o.callback = callback;
    o.replyCommandClass = CommandClassId::Association;
    o.replyCommand = 0x03;
    ICommandTransactionPtr tx(new CommandTransaction(o));
    emit queue(tx);
}

bool AssociationHandler::processGet(const QByteArray& payload, quint8 asked)
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral("AssociationHandler::processGet / ") << payload.toHex();
    quint8 group = 0;
    quint8 capacity = 0;
    quint8 toFollow = 0;
    QList<quint8> members;
    if (!CommandClass::Association::parseReport(payload, group, capacity, toFollow, members))
        return false;
    qCDebug(lcMeshlink).noquote() << QStringLiteral(
        "AssociationHandler::processGet / Got a Association::Report")
                                  << int(group) << int(capacity) << int(toFollow) << members
                                  << int(m_expectedSequence);
    // A report for another group would be merged into the wrong list.
    if (group != asked) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("AssociationHandler::processGet / report for another group") << int(group)
            << int(asked);
        return false;
    }
    if (m_expectedSequence != 255 && int(m_expectedSequence) != int(toFollow) + 1) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("AssociationHandler::processGet / wrong sequence");
        return true;
    }
    m_expectedSequence = toFollow;
    m_groups[group].append(members);
    m_maxNodes[group] = capacity;
    m_capacityKnown.insert(group);
    if (toFollow != 0)
        return false;
    m_complete[group] = 1;
    emit associationsChanged();
    saveSettings();
    return true;
}

void AssociationHandler::set(uchar group, QList<uchar> nodes)
{
    // A group whose capacity the device never reported would be cut to nothing, and the
    // remove-all that follows would wipe the device's own associations (its lifeline too).
    if (!m_capacityKnown.contains(group)) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("AssociationHandler::set / group never reported, not sending.") << int(group);
        return;
    }
    const int capacity = maxNodes(group);
    if (nodes.size() > capacity)
        nodes = nodes.mid(0, capacity);
    m_groups[group] = nodes;
    saveSettings();
    emit associationsChanged();
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    queueRemoveAll(group);
    QWeakPointer<Node> weak = n;
    for (int i = 0; i < nodes.size(); i += maxNodesPerSet) {
        queueCommand(n->nodeId(), 0, CommandClass::Association::set(group, nodes.mid(i, maxNodesPerSet)),
            true, [weak](bool ok) {
                if (const QSharedPointer<Node> owner = weak.toStrongRef())
                    owner->setStatus(ok ? Node::Responding : Node::NotResponding);
            });
    }
    if (n->basic() != routingSlave || !m_api)
        return;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("Updating routing table... ");
    QPointer<AssociationHandler> self(this);
    m_api->deleteReturnRoute(n->nodeId(), [self](bool ok) {
        if (!self)
            return;
        if (ok)
            self->assignReturnRoutes();
        else
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("AssociationHandler::set / failed to clear return route.");
    });
}

void AssociationHandler::clear(quint8 group)
{
    m_groups[group].clear();
    // Kept at once, so the cleared members do not come back with the next start.
    saveSettings();
    emit associationsChanged();
    queueRemoveAll(group);
}

void AssociationHandler::queueRemoveAll(quint8 group)
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QWeakPointer<Node> weak = n;
    queueCommand(
        n->nodeId(), 0, CommandClass::Association::remove(group, QList<quint8>()), true, [weak](bool ok) {
            if (const QSharedPointer<Node> owner = weak.toStrongRef())
                owner->setStatus(ok ? Node::Responding : Node::NotResponding);
        });
}

void AssociationHandler::assignReturnRoutes()
{
    const QSharedPointer<Node> n = node();
    if (!n || !m_api)
        return;
    QList<quint8> targets;
    for (auto it = m_groups.constBegin(); it != m_groups.constEnd(); ++it)
        targets.append(it.value());
    for (quint8 target : qAsConst(targets))
        m_api->assignReturnRoute(n->nodeId(), target, [](bool) {});
}

void AssociationHandler::loadSettings()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    const QVariantMap map = n->specificHandlerData(commandClassId()).toMap();
    m_maxGroups = quint8(map.value(keyMaxGroups).toInt());
    const QVariantMap groups = map.value(keyGroups).toMap();
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        const QVariantMap entry = it.value().toMap();
        if (!entry.contains(keyNodes))
            continue;
        const quint8 group = quint8(it.key().toInt());
        QList<quint8> members;
        for (const QVariant& v : entry.value(keyNodes).toList())
            members << quint8(v.toInt());
        m_groups.insert(group, members);
        m_complete.insert(group, 1);
        m_maxNodes.insert(group, quint8(entry.value(keyMax).toInt()));
        m_capacityKnown.insert(group);
    }
}

void AssociationHandler::saveSettings()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QVariantMap groups;
    for (auto it = m_groups.constBegin(); it != m_groups.constEnd(); ++it) {
        if (m_complete.value(it.key(), 0) != 1)
            continue;
        QVariantList members;
        for (quint8 id : it.value())
            members << int(id);
        groups.insert(QString::number(it.key()),
            QVariantMap { { keyNodes, members }, { keyMax, int(m_maxNodes.value(it.key(), 0)) } });
    }
    n->setSpecificHandlerData(
        commandClassId(), QVariantMap { { keyMaxGroups, int(m_maxGroups) }, { keyGroups, groups } });
}

} // namespace Meshlink
