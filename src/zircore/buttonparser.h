#pragma once

#include "zirparser.h"

// Button reports (packet 0x10): four (button, status) pairs from byte 2 on.
class ButtonParser : public ZIRParser
{
    Q_OBJECT
public:
    explicit ButtonParser(QObject* parent);

    bool add(const unsigned char* data, unsigned int length) override;
    uchar packetType() override { return 0x10; }
    void reset() override { }

signals:
    void button(uchar id, uchar status);
};
