#include "logobject.h"

LogObject::LogObject(int level, const QString& source, const QString& message, const QString& fileId,
    quint64 nodeId, int rowKind)
    : m_level(level)
    , m_source(source)
    , m_message(message)
    , m_fileId(fileId)
    , m_nodeId(nodeId)
    , m_timeStamp(QDateTime::currentDateTime())
    , m_rowKind(rowKind)
{
}

bool LogObject::isFromEarlierDay() const
{
    return m_timeStamp.daysTo(QDateTime::currentDateTime()) > 0;
}

QString LogObject::rowText() const
{
    const QDateTime local = m_timeStamp.toLocalTime();
    QString text = isFromEarlierDay() ? local.toString(Qt::TextDate) : local.time().toString(Qt::TextDate);
    text += QStringLiteral(", Source=") + m_source + QStringLiteral(", Message=") + m_message;
    if (m_nodeId != 0)
        text += QStringLiteral(", Node=( ") + m_fileId + QStringLiteral(", ") + QString::number(m_nodeId)
            + QStringLiteral(")");
    return text;
}
