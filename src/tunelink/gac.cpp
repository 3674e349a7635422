#include "gac.h"

namespace Nortavex
{

GAC::GAC(const QList<GACItemPtr>& items, int imageCount, int totalCount, int secondCount, int startIndex,
    const QString& headerText, const QStringList& fields)
    : m_items(items)
    , m_imageCount(imageCount)
    , m_totalCount(totalCount)
    , m_secondCount(secondCount)
    , m_startIndex(startIndex)
    , m_headerText(headerText)
    , m_fields(fields)
{
}

QString GAC::value(const GACItemPtr& item, const QString& fieldName, const QString& defaultValue) const
{
    QString out;
    return value(item, fieldName, out) ? out : defaultValue;
}

bool GAC::value(const GACItemPtr& item, const QString& fieldName, QString& out) const
{
    if (!item)
        return false;
    const int position = m_fields.indexOf(fieldName);
    if (position < 0)
        return false;
    const QStringList values = item->values();
    if (position >= values.size())
        return false;
    out = values.at(position);
    return true;
}

} // namespace Nortavex
