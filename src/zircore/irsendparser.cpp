#include "irsendparser.h"

IRSendParser::IRSendParser(QObject* parent)
    : ZIRParser(parent)
{
}

bool IRSendParser::add(const unsigned char* data, unsigned int length)
{
    emit sendFinished(byteAt(data, length, 1) == 0);
    return true;
}
