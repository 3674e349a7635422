#include "availableport.h"

QDataStream& operator<<(QDataStream& stream, const AvailablePort& port)
{
    return stream << port.m_label << port.m_systemLocation;
}

QDataStream& operator>>(QDataStream& stream, AvailablePort& port)
{
    return stream >> port.m_label >> port.m_systemLocation;
}
