#include "meshlink/serialapi/nodeinfo.h"

namespace Meshlink
{

QList<quint16> NodeInfo::parseCommandClasses(const QByteArray& bytes)
{
    QList<quint16> classes;
    for (int i = 0; i < bytes.size(); ++i) {
        const quint8 b = quint8(bytes.at(i));
        if (b > 0xF0) {
            if (i + 1 >= bytes.size())
                break;
            classes << quint16((b << 8) | quint8(bytes.at(i + 1)));
            ++i;
        } else
            classes << b;
    }
    return classes;
}

} // namespace Meshlink
