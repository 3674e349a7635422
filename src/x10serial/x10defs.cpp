#include "x10defs.h"

namespace X10Defs
{
const quint8 x10Codes[16]
    = { 0x6, 0xE, 0x2, 0xA, 0x1, 0x9, 0x5, 0xD, 0x7, 0xF, 0x3, 0xB, 0x0, 0x8, 0x4, 0xC };
} // namespace X10Defs

QString functionName(X10Defs::X10Function f)
{
    static const char* const names[16] = { "All Off", "All Lights On", "On", "Off", "Dim", "Bright",
        "All Lights Off", "Extended Code", "Hail Request", "Hail Ack", "Preset Dim 1", "Preset Dim 2",
        "Extended Data Transfer", "Status On", "Status Off", "Status Request" };
    const int value = int(f);
    if (value < 0 || value > 15)
        return QStringLiteral("Unknown");
    return QString::fromLatin1(names[value]);
}

int x10CodeIndex(quint8 nibble)
{
    for (int i = 0; i < 16; ++i)
        if (X10Defs::x10Codes[i] == (nibble & 0x0F))
            return i;
    return 0;
}

void decodeAddress(quint8 byte, char& house, quint8& unit)
{
    house = char('A' + x10CodeIndex(byte >> 4));
    unit = quint8(x10CodeIndex(byte & 0x0F) + 1);
}

void decodeFunction(quint8 byte, char& house, int& function)
{
    house = char('A' + x10CodeIndex(byte >> 4));
    function = byte & 0x0F;
}
