#pragma once

#include "IMCommands/nakack.h"

// Leaves linking mode.
class CancelAllLinking : public NakAck
{
public:
    static const quint8 Code = 0x65;
    explicit CancelAllLinking(QObject* parent = nullptr)
        : NakAck(Code, parent)
    {
    }
};
