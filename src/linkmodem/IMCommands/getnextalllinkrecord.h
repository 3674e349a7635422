#pragma once

#include "IMCommands/nakack.h"

// Asks for the next record of the modem's link table.
class GetNextAllLinkRecord : public NakAck
{
public:
    static const quint8 Code = 0x6A;
    explicit GetNextAllLinkRecord(QObject* parent = nullptr)
        : NakAck(Code, parent)
    {
    }
};
