#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

namespace Meshlink
{

class ICommandClassHandler;

// What the thermostat handlers do alike: mark the node from the outcome of a command, read a
// report, send a set and keep a list of supported values in the node record.
namespace ThermostatHandlerCommon
{
    void setNodeStatus(const ICommandClassHandler* handler, bool responding);

    // Sends a get and hands the reply to `onReply`; a get that stays unanswered marks the node as
    // not responding. Nothing is called once the handler is gone.
    void requestReport(ICommandClassHandler* handler, const QByteArray& payload, quint8 replyCommand,
        std::function<void(const QByteArray& reply)> onReply);

    // Sends a set to the node, if there is one; its outcome marks the node.
    void sendSet(ICommandClassHandler* handler, const QByteArray& payload);

    // The list under `key` in the handler's settings in the node record (empty without a node).
    QList<quint8> storedList(const ICommandClassHandler* handler, const QString& key);
    // Replaces the handler's settings in the node record by `list` under `key`.
    void storeList(const ICommandClassHandler* handler, const QString& key, const QList<quint8>& list);
    QList<quint8> toByteList(const QVariantList& values);
    QVariantList toVariantList(const QList<quint8>& values);
}

} // namespace Meshlink
