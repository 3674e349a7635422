#pragma once

#include <QObject>

// Turns the input reports of one packet type into signals. A parser lives on its
// transceiver's worker thread (it is a child of the transceiver object).
class ZIRParser : public QObject
{
    Q_OBJECT
public:
    explicit ZIRParser(QObject* parent);
    ~ZIRParser() override;

    // Takes one report of `length` bytes. True when the parser is done with the current
    // message, false when it waits for continuation reports.
    virtual bool add(const unsigned char* data, unsigned int length) = 0;
    virtual uchar packetType() = 0;
    virtual void reset() = 0;

protected:
    // Byte i of a report, or 0 past its end: short reports are never read beyond what came in.
    static uchar byteAt(const unsigned char* data, unsigned int length, unsigned int i)
    {
        return i < length ? data[i] : uchar(0);
    }
};
