#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Manufacturer Specific (0x72).
    class ManufacturerSpecific
    {
    public:
        static QByteArray get();
        static QByteArray report(quint16 manufacturerId, quint16 productType, quint16 productId);
        static bool parseReport(
            const QByteArray& payload, quint16& manufacturerId, quint16& productType, quint16& productId);
        // Checks only the length; the caller checks the header.
        static bool parseDeviceSpecificGet(const QByteArray& payload, quint8& deviceIdType);
        // Refuses 32 data bytes or more with an empty array.
        static QByteArray deviceSpecificReport(
            quint8 deviceIdType, quint8 dataFormat, QByteArray deviceIdData);
    };

} // namespace CommandClass
} // namespace Meshlink
