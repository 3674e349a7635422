#pragma once

#include "IMCommands/nakack.h"

// Asks for the first record of the modem's link table.
class GetFirstAllLinkRecord : public NakAck
{
public:
    static const quint8 Code = 0x69;
    explicit GetFirstAllLinkRecord(QObject* parent = nullptr)
        : NakAck(Code, parent)
    {
    }
};
