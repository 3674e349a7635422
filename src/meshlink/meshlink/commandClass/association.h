#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Association (0x85). Node lists are one byte per node id.
    class Association
    {
    public:
        static QByteArray set(quint8 group, QList<quint8> nodes);
        static QByteArray get(quint8 group);
        static QByteArray report(quint8 group, quint8 maxNodes, quint8 reportsToFollow, QList<quint8> nodes);
        static QByteArray remove(quint8 group, QList<quint8> nodes);
        static QByteArray groupingsGet();
        static QByteArray groupingsReport(quint8 count);
        static QByteArray specificGroupGet();
        static QByteArray specificGroupReport(quint8 group);
        static bool parseSet(const QByteArray& payload, quint8& group, QList<quint8>& nodes);
        static bool parseGet(const QByteArray& payload, quint8& group);
        static bool parseReport(const QByteArray& payload, quint8& group, quint8& maxNodes,
            quint8& reportsToFollow, QList<quint8>& nodes);
        static bool parseRemove(const QByteArray& payload, quint8& group, QList<quint8>& nodes);
        static bool parseGroupingsReport(const QByteArray& payload, quint8& count);
        static bool parseSpecificGroupReport(const QByteArray& payload, quint8& group);
    };

} // namespace CommandClass
} // namespace Meshlink
