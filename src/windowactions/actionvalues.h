#pragma once

#include <QString>

namespace WindowActionValues
{
// Settings hold numbers as decimal text; text that is no number reads as 0.
inline int readInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}
} // namespace WindowActionValues
