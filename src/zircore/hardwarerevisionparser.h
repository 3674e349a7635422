#pragma once

#include "zirparser.h"

// Answer to the revision request (packet 0x30): byte 1 is the revision.
class HardwareRevisionParser : public ZIRParser
{
    Q_OBJECT
public:
    explicit HardwareRevisionParser(QObject* parent);

    bool add(const unsigned char* data, unsigned int length) override;
    uchar packetType() override { return 0x30; }
    void reset() override { }

signals:
    void revision(uchar revision);
};
