#pragma once

#include "tunelinkglobal.h"

#include <QImage>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

namespace Nortavex
{

// One entry of a browse result.
class TUNELINK_EXPORT GACItem : public QObject
{
    Q_OBJECT
public:
    GACItem();
    GACItem(
        bool isFile, const QStringList& values, const QStringList& extras, int subCount, const QImage& image);

    bool isFile() const { return m_isFile; }
    void setIsFile(bool isFile) { m_isFile = isFile; }
    QImage image() const { return m_image; }
    QStringList extras() const { return m_extras; }
    QStringList values() const { return m_values; }
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    int subCount() const { return m_subCount; }
    void setSubCount(int subCount) { m_subCount = subCount; }

private:
    bool m_isFile = false;
    QImage m_image;
    QStringList m_extras;
    QStringList m_values;
    int m_index = 0;
    int m_subCount = 0;
};

typedef QSharedPointer<GACItem> GACItemPtr;

} // namespace Nortavex
