#pragma once

#include "IMCommands/nakack.h"

// Switches the modem's LED off.
class LedOff : public NakAck
{
public:
    static const quint8 Code = 0x6E;
    explicit LedOff(QObject* parent = nullptr)
        : NakAck(Code, parent)
    {
    }
};
