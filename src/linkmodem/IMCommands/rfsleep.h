#pragma once

#include "IMCommands/nakack.h"

// Puts the modem's radio to sleep.
class RFSleep : public NakAck
{
public:
    static const quint8 Code = 0x72;
    explicit RFSleep(QObject* parent = nullptr)
        : NakAck(Code, parent)
    {
    }
};
