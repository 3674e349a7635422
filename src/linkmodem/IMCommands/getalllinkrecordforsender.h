#pragma once

#include "IMCommands/nakack.h"

// Asks for the link record of the last sender.
class GetAllLinkRecordForSender : public NakAck
{
public:
    static const quint8 Code = 0x6C;
    explicit GetAllLinkRecordForSender(QObject* parent = nullptr)
        : NakAck(Code, parent)
    {
    }
};
