#include "meshlink/commandClass/switchall.h"

namespace Meshlink
{
namespace CommandClass
{

    QByteArray SwitchAll::on()
    {
        return QByteArray::fromRawData("\x27\x04", 2);
    }

    QByteArray SwitchAll::off()
    {
        return QByteArray::fromRawData("\x27\x05", 2);
    }

} // namespace CommandClass
} // namespace Meshlink
