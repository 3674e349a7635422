#pragma once

#include <QByteArray>
#include <QList>
#include <QSharedPointer>

namespace Meshlink
{

// Node information as the chip reports it.
struct NodeInfo {
    quint8 nodeId = 0;
    quint8 basic = 0;
    quint8 generic = 0;
    quint8 specific = 0;
    QList<quint16> commandClasses;

    // A byte above 0xF0 is the high byte of a two-byte class id; a lone high byte at the
    // end is dropped. The mark 0xEF and what follows stay in the list.
    static QList<quint16> parseCommandClasses(const QByteArray& bytes);
};

typedef QSharedPointer<NodeInfo> NodeInfoPtr;

} // namespace Meshlink

Q_DECLARE_METATYPE(Meshlink::NodeInfoPtr)
