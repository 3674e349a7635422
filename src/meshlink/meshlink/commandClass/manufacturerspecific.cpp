#include "meshlink/commandClass/manufacturerspecific.h"
#include "meshlink/logging.h"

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
        void append16(QByteArray& out, quint16 value)
        {
            out.append(char(value >> 8));
            out.append(char(value & 0xFF));
        }

        quint16 read16(const QByteArray& data, int index)
        {
            return quint16((byteAt(data, index) << 8) | byteAt(data, index + 1));
        }
    } // namespace

    QByteArray ManufacturerSpecific::get()
    {
        return header(CommandClassId::ManufacturerSpecific, 0x04);
    }

    QByteArray ManufacturerSpecific::report(quint16 manufacturerId, quint16 productType, quint16 productId)
    {
        QByteArray out = header(CommandClassId::ManufacturerSpecific, 0x05);
        append16(out, manufacturerId);
        append16(out, productType);
        append16(out, productId);
        return out;
    }

    bool ManufacturerSpecific::parseReport(
        const QByteArray& payload, quint16& manufacturerId, quint16& productType, quint16& productId)
    {
        if (!matches(payload, CommandClassId::ManufacturerSpecific, 0x05, 8))
            return false;
        manufacturerId = read16(payload, 2);
        productType = read16(payload, 4);
        productId = read16(payload, 6);
        return true;
    }

    bool ManufacturerSpecific::parseDeviceSpecificGet(const QByteArray& payload, quint8& deviceIdType)
    {
        if (payload.size() < 3)
            return false;
        deviceIdType = byteAt(payload, 2) & 0x07;
        return true;
    }

    QByteArray ManufacturerSpecific::deviceSpecificReport(
        quint8 deviceIdType, quint8 dataFormat, QByteArray deviceIdData)
    {
        // The length shares its byte with the format: five bits only.
        if (deviceIdData.size() >= 32) {
            qCDebug(lcMeshlink)
                << "Meshlink::CommandClass::ManufacturerSpecific::deviceSpecificReport / deviceIdData "
                   "too long.";
            return QByteArray();
        }
        QByteArray out = header(CommandClassId::ManufacturerSpecific, 0x07);
        out.append(char(deviceIdType & 0x07));
        out.append(char(quint8(dataFormat << 5) | quint8(deviceIdData.size())));
        out.append(deviceIdData);
        return out;
    }

} // namespace CommandClass
} // namespace Meshlink
