#include "IMCommands/x10received.h"

X10Received::X10Received(QObject* parent)
    : IIMCommand(parent)
{
}

void X10Received::setRawX10(uchar value)
{
    if (m_rawX10 == value)
        return;
    m_rawX10 = value;
    emit rawX10Changed();
}

void X10Received::setX10Flag(uchar value)
{
    if (m_x10Flag == value)
        return;
    m_x10Flag = value;
    emit x10FlagChanged();
}

int X10Received::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    setRawX10(byteAt(frame, 2));
    setX10Flag(byteAt(frame, 3));
    return Length;
}

QByteArray X10Received::toByteArray() const
{
    return QByteArray();
}

namespace
{
// Position 0-15 gives the house letter ('A' + position) and the unit number (position + 1).
const uchar X10Codes[16] = { 0x6, 0xE, 0x2, 0xA, 0x1, 0x9, 0x5, 0xD, 0x7, 0xF, 0x3, 0xB, 0x0, 0x8, 0x4, 0xC };

int x10Position(uchar nibble)
{
    for (int i = 0; i < 16; ++i) {
        if (X10Codes[i] == nibble)
            return i;
    }
    return -1;
}
}

char X10Received::toHouseCode(uchar rawX10)
{
    const int position = x10Position(uchar(rawX10 >> 4));
    return position < 0 ? char(0) : char('A' + position);
}

int X10Received::toDeviceCode(uchar rawX10)
{
    const int position = x10Position(uchar(rawX10 & 0x0F));
    return position < 0 ? 0 : position + 1;
}

bool X10Received::isFunction(uchar x10Flag)
{
    return x10Flag == 0x80;
}

X10Received::X10Command X10Received::toCommand(uchar rawX10)
{
    if (m_x10Flag != 0x80)
        return X10Unknown;
    return X10Command(rawX10 & 0x0F);
}
