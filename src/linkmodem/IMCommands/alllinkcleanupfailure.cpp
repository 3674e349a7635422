#include "IMCommands/alllinkcleanupfailure.h"

AllLinkCleanupFailure::AllLinkCleanupFailure(QObject* parent)
    : IIMCommand(parent)
{
}

void AllLinkCleanupFailure::setGroup(uchar value)
{
    if (m_group == value)
        return;
    m_group = value;
    emit groupChanged();
}

int AllLinkCleanupFailure::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    setGroup(byteAt(frame, 3));
    m_address.fromByteArray(frame, 4);
    return Length;
}

QByteArray AllLinkCleanupFailure::toByteArray() const
{
    return QByteArray();
}
