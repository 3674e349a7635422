#include "IMCommands/userresetdetected.h"

UserResetDetected::UserResetDetected(QObject* parent)
    : IIMCommand(parent)
{
}

int UserResetDetected::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    return Length;
}

QByteArray UserResetDetected::toByteArray() const
{
    return QByteArray();
}
