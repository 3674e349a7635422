#include "gacitem.h"

namespace Nortavex
{

GACItem::GACItem()
    : QObject(nullptr)
{
}

GACItem::GACItem(
    bool isFile, const QStringList& values, const QStringList& extras, int subCount, const QImage& image)
    : QObject(nullptr)
    , m_isFile(isFile)
    , m_image(image)
    , m_extras(extras)
    , m_values(values)
    , m_subCount(subCount)
{
}

} // namespace Nortavex
