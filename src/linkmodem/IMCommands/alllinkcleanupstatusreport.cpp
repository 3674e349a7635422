#include "IMCommands/alllinkcleanupstatusreport.h"

AllLinkCleanupStatusReport::AllLinkCleanupStatusReport(QObject* parent)
    : IIMCommand(parent)
{
}

void AllLinkCleanupStatusReport::setStatus(uchar value)
{
    if (m_status == value)
        return;
    m_status = value;
    emit statusChanged();
}

int AllLinkCleanupStatusReport::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    setStatus(byteAt(frame, 2));
    return Length;
}

QByteArray AllLinkCleanupStatusReport::toByteArray() const
{
    return QByteArray();
}
