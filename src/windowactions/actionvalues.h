#pragma once

#include "shared/target.h"

#include <QString>
#include <QStringList>

namespace WindowActionValues
{
// Settings hold numbers as decimal text; text that is no number reads as 0.
inline int readInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// The target as a log row names it: its window and control.
inline QString describeTarget(const Nortavex::Target* target)
{
    if (!target)
        return QString();
    QStringList parts;
    if (!target->name().isEmpty())
        parts << QStringLiteral("window \"%1\"").arg(target->name());
    else if (!target->executable().isEmpty())
        parts << QStringLiteral("program \"%1\"").arg(target->executable());
    if (!target->childName().isEmpty())
        parts << QStringLiteral("control \"%1\"").arg(target->childName());
    if (!target->childClassName().isEmpty())
        parts << QStringLiteral("role \"%1\"").arg(target->childClassName());
    return parts.join(QStringLiteral(", "));
}
} // namespace WindowActionValues
