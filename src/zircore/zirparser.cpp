#include "zirparser.h"

ZIRParser::ZIRParser(QObject* parent)
    : QObject(parent)
{
}

ZIRParser::~ZIRParser() = default;
