#include "IMCommands/alllinkrecordresponse.h"

AllLinkRecordResponse::AllLinkRecordResponse(QObject* parent)
    : IIMCommand(parent)
{
}

int AllLinkRecordResponse::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    m_record.fromByteArray(frame, 2);
    return Length;
}
