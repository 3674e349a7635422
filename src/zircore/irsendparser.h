#pragma once

#include "zirparser.h"

// End of a send (packet 0x0F): byte 1 is 0 on success.
class IRSendParser : public ZIRParser
{
    Q_OBJECT
public:
    explicit IRSendParser(QObject* parent);

    bool add(const unsigned char* data, unsigned int length) override;
    uchar packetType() override { return 0x0F; }
    void reset() override { }

signals:
    void sendFinished(bool success);
};
