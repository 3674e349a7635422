#pragma once

#include <QMetaType>
#include <QString>

// X10 function codes, as carried in the low nibble of a function byte.
namespace X10Defs
{
enum X10Function {
    AllOff = 0,
    AllLightsOn = 1,
    On = 2,
    Off = 3,
    Dim = 4,
    Bright = 5,
    AllLightsOff = 6,
    ExtendedCode = 7,
    HailRequest = 8,
    HailAck = 9,
    PresetDim1 = 10,
    PresetDim2 = 11,
    ExtendedDataTransfer = 12,
    StatusOn = 13,
    StatusOff = 14,
    StatusRequest = 15
};

// House letters A..P and units 1..16 map to these codes by position.
extern const quint8 x10Codes[16];
} // namespace X10Defs

Q_DECLARE_METATYPE(X10Defs::X10Function)

QString functionName(X10Defs::X10Function f);
// The index whose code equals the nibble (the table is a permutation, so every nibble decodes).
int x10CodeIndex(quint8 nibble);
void decodeAddress(quint8 byte, char& house, quint8& unit);
void decodeFunction(quint8 byte, char& house, int& function);
