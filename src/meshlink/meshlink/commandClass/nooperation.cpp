#include "meshlink/commandClass/nooperation.h"

#include "meshlink/commandClass/codechelpers.h"

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray NoOperation::nop()
    {
        return QByteArray(1, char(0x00));
    }

} // namespace CommandClass
} // namespace Meshlink
