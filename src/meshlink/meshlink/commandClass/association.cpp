#include "meshlink/commandClass/association.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    namespace
    {
        QByteArray withNodes(quint8 command, quint8 group, const QList<quint8>& nodes)
        {
            QByteArray out = header(CommandClassId::Association, command);
            out.append(char(group));
            for (quint8 node : nodes)
                out.append(char(node));
            return out;
        }

        void appendNodes(const QByteArray& payload, int from, QList<quint8>& nodes)
        {
            for (int i = from; i < payload.size(); ++i)
                nodes.append(byteAt(payload, i));
        }

        bool parseOne(const QByteArray& payload, quint8 command, quint8& value)
        {
            if (!matches(payload, CommandClassId::Association, command, 3))
                return false;
            value = byteAt(payload, 2);
            return true;
        }
    } // namespace

    QByteArray Association::set(quint8 group, QList<quint8> nodes)
    {
        return withNodes(0x01, group, nodes);
    }

    QByteArray Association::get(quint8 group)
    {
        return withNodes(0x02, group, {});
    }

    QByteArray Association::report(quint8 group, quint8 maxNodes, quint8 reportsToFollow, QList<quint8> nodes)
    {
        QByteArray out = header(CommandClassId::Association, 0x03);
        out.append(char(group));
        out.append(char(maxNodes));
        out.append(char(reportsToFollow));
        for (quint8 node : nodes)
            out.append(char(node));
        return out;
    }

    QByteArray Association::remove(quint8 group, QList<quint8> nodes)
    {
        return withNodes(0x04, group, nodes);
    }

    QByteArray Association::groupingsGet()
    {
        return header(CommandClassId::Association, 0x05);
    }

    QByteArray Association::groupingsReport(quint8 count)
    {
        return withNodes(0x06, count, {});
    }

    QByteArray Association::specificGroupGet()
    {
        return header(CommandClassId::Association, 0x0B);
    }

    QByteArray Association::specificGroupReport(quint8 group)
    {
        return withNodes(0x0C, group, {});
    }

    bool Association::parseSet(const QByteArray& payload, quint8& group, QList<quint8>& nodes)
    {
        if (!parseOne(payload, 0x01, group))
            return false;
        appendNodes(payload, 3, nodes);
        return true;
    }

    bool Association::parseGet(const QByteArray& payload, quint8& group)
    {
        return parseOne(payload, 0x02, group);
    }

    bool Association::parseReport(const QByteArray& payload, quint8& group, quint8& maxNodes,
        quint8& reportsToFollow, QList<quint8>& nodes)
    {
        if (!matches(payload, CommandClassId::Association, 0x03, 5))
            return false;
        group = byteAt(payload, 2);
        maxNodes = byteAt(payload, 3);
        reportsToFollow = byteAt(payload, 4);
        appendNodes(payload, 5, nodes);
        return true;
    }

    bool Association::parseRemove(const QByteArray& payload, quint8& group, QList<quint8>& nodes)
    {
        if (!parseOne(payload, 0x04, group))
            return false;
        appendNodes(payload, 3, nodes);
        return true;
    }

    bool Association::parseGroupingsReport(const QByteArray& payload, quint8& count)
    {
        return parseOne(payload, 0x06, count);
    }

    bool Association::parseSpecificGroupReport(const QByteArray& payload, quint8& group)
    {
        return parseOne(payload, 0x0C, group);
    }

} // namespace CommandClass
} // namespace Meshlink
