#include "hardwarerevisionparser.h"

#include "zircorelogging.h"
#include <QDebug>

HardwareRevisionParser::HardwareRevisionParser(QObject* parent)
    : ZIRParser(parent)
{
}

bool HardwareRevisionParser::add(const unsigned char* data, unsigned int length)
{
    const uchar type = byteAt(data, length, 0);
    const uchar value = byteAt(data, length, 1);
    qCDebug(lcZircore) << " HardwareRevisionParser::add" << int(type) << int(value);
    emit revision(value);
    return true;
}
