#include "meshlink/handler/thermostathandlercommon.h"

#include "meshlink/handler/icommandclasshandler.h"
#include "meshlink/node.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

namespace Meshlink
{
namespace ThermostatHandlerCommon
{

    void setNodeStatus(const ICommandClassHandler* handler, bool responding)
    {
        if (const QSharedPointer<Node> n = handler->node())
            n->setStatus(responding ? Node::Responding : Node::NotResponding);
    }

    void requestReport(ICommandClassHandler* handler, const QByteArray& payload, quint8 replyCommand,
        std::function<void(const QByteArray& reply)> onReply)
    {
        const QSharedPointer<Node> n = handler->node();
        if (!n)
            return;
        QPointer<ICommandClassHandler> self(handler);
        handler->queueCommandEx(
            n->nodeId(), n->endPointId(), payload, quint8(handler->commandClassId()), replyCommand,
            [self, onReply](bool ok, const QByteArray& reply) {
                if (!self)
                    return;
                if (!ok)
                    setNodeStatus(self, false);
                else
                    onReply(reply);
            },
            5, -1);
    }

    void sendSet(ICommandClassHandler* handler, const QByteArray& payload)
    {
        const QSharedPointer<Node> n = handler->node();
        if (!n)
            return;
        QPointer<ICommandClassHandler> self(handler);
        handler->queueCommand(n->nodeId(), n->endPointId(), payload, true, [self](bool ok) {
            if (self)
                setNodeStatus(self, ok);
        });
    }

    QList<quint8> storedList(const ICommandClassHandler* handler, const QString& key)
    {
        const QSharedPointer<Node> n = handler->node();
        if (!n)
            return QList<quint8>();
        return toByteList(n->specificHandlerData(handler->commandClassId()).toMap().value(key).toList());
    }

    void storeList(const ICommandClassHandler* handler, const QString& key, const QList<quint8>& list)
    {
        if (const QSharedPointer<Node> n = handler->node())
            n->setSpecificHandlerData(
                handler->commandClassId(), QVariantMap { { key, toVariantList(list) } });
    }

    QList<quint8> toByteList(const QVariantList& values)
    {
        QList<quint8> out;
        for (const QVariant& v : values)
            out.append(quint8(v.toInt()));
        return out;
    }

    QVariantList toVariantList(const QList<quint8>& values)
    {
        QVariantList out;
        for (quint8 v : values)
            out << int(v);
        return out;
    }

}
} // namespace Meshlink
