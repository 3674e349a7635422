#include "buttonparser.h"

ButtonParser::ButtonParser(QObject* parent)
    : ZIRParser(parent)
{
}

bool ButtonParser::add(const unsigned char* data, unsigned int length)
{
    for (unsigned int pair = 0; pair < 4; ++pair) {
        const uchar id = byteAt(data, length, 2 + 2 * pair);
        const uchar status = byteAt(data, length, 3 + 2 * pair);
        if (id != 0 && status != 0)
            emit button(id, status);
    }
    return true;
}
