#pragma once

#include "IMCommands/nakack.h"

// Switches the modem's LED on.
class LedOn : public NakAck
{
public:
    static const quint8 Code = 0x6D;
    explicit LedOn(QObject* parent = nullptr)
        : NakAck(Code, parent)
    {
    }
};
