#include "consoleobject.h"

ConsoleObject::ConsoleObject(const QString& text, const QDateTime& time, QObject* parent)
    : QObject(parent)
    , m_text(text)
    , m_time(time)
{
}
