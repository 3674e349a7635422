#pragma once

#include "IMCommands/nakack.h"

// Factory reset of the modem: erases its link table and settings.
class ResetIM : public NakAck
{
public:
    static const quint8 Code = 0x67;
    explicit ResetIM(QObject* parent = nullptr)
        : NakAck(Code, parent)
    {
    }
};
