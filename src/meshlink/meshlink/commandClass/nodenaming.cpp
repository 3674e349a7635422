#include "meshlink/commandClass/nodenaming.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray NodeNaming::nameReport(quint8 charPresentation, QByteArray name)
    {
        QByteArray out = header(CommandClassId::NodeNaming, 0x03);
        out.append(char(charPresentation & 0x07));
        out.append(name);
        return out;
    }

    QByteArray NodeNaming::locationReport(quint8 charPresentation, QByteArray location)
    {
        QByteArray out = header(CommandClassId::NodeNaming, 0x06);
        out.append(char(charPresentation & 0x07));
        out.append(location);
        return out;
    }

} // namespace CommandClass
} // namespace Meshlink
