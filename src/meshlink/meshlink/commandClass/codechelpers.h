#pragma once

#include <QByteArray>
#include <QList>

namespace Meshlink
{
namespace CommandClass
{
    namespace Codec
    {

        // Shared by the codec classes: every payload is [class, command, parameters...].
        inline QByteArray header(quint8 commandClass, quint8 command)
        {
            QByteArray out;
            out.append(char(commandClass));
            out.append(char(command));
            return out;
        }

        inline quint8 byteAt(const QByteArray& data, int index)
        {
            return quint8(data.at(index));
        }

        // Length first, then the header.
        inline bool matches(const QByteArray& data, quint8 commandClass, quint8 command, int minimum)
        {
            return data.size() >= minimum && byteAt(data, 0) == commandClass && byteAt(data, 1) == command;
        }

        inline bool validSize(int size)
        {
            return size == 1 || size == 2 || size == 4;
        }

        // Big-endian two's-complement value of 1, 2 or 4 bytes; the caller checked the bounds.
        inline qint32 readSigned(const QByteArray& data, int index, int size)
        {
            quint32 raw = 0;
            for (int i = 0; i < size; ++i)
                raw = (raw << 8) | byteAt(data, index + i);
            if (size == 1)
                return qint32(qint8(quint8(raw)));
            if (size == 2)
                return qint32(qint16(quint16(raw)));
            return qint32(raw);
        }

        inline void appendSigned(QByteArray& out, qint32 value, int size)
        {
            const quint32 raw = quint32(value);
            for (int i = size - 1; i >= 0; --i)
                out.append(char((raw >> (8 * i)) & 0xFF));
        }

        // Calls add(n) for every set bit n of the mask bytes from index on, least significant first.
        template <typename Add> inline void forEachBit(const QByteArray& data, int from, int to, Add add)
        {
            for (int k = from; k < to; ++k) {
                const quint8 mask = byteAt(data, k);
                for (int j = 0; j < 8; ++j) {
                    if (mask & (1 << j))
                        add((k - from) * 8 + j);
                }
            }
        }

    } // namespace Codec
} // namespace CommandClass
} // namespace Meshlink
