#pragma once

#include "gac.h"
#include "tunelinkglobal.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace Nortavex
{

// Readers of the two binary browse records a media server sends after a "GAC+ INIT" or
// "TN INIT" line. They work on the front of the connection's receive buffer, never read past
// its end, and consume only whole primitives.
class TUNELINK_EXPORT GacReader
{
public:
    enum Status {
        Incomplete, // the buffer ran out; call again with more bytes
        Complete, // a result is ready in takeResult()
        Invalid // the bytes cannot be a valid record
    };

    // Little-endian primitives at offset; on Complete the offset moves past the value, otherwise
    // it stays at the value's start.
    static Status readInt(const QByteArray& buffer, int& offset, qint32& value);
    static Status readBool(const QByteArray& buffer, int& offset, bool& value);
    static Status readString(const QByteArray& buffer, int& offset, QString& value);
    static Status readImage(const QByteArray& buffer, int& offset, QImage& value);

    // Resumable reader of a GAC+ record; reset true only returns it to the record's start.
    Status processGacPlus(QByteArray& buffer, bool reset);
    // Reader of a TN record of count pairs; consumes nothing until all are present.
    Status processTN(QByteArray& buffer, int count);

    GACPtr takeResult();

private:
    Status readItem(const QByteArray& buffer, int& offset, GACItemPtr& item);
    void resetItem();

    int m_step = 0;
    qint32 m_imageCount = 0;
    bool m_hasSubCount = false;
    bool m_hasExtras = false;
    qint32 m_totalCount = 0;
    qint32 m_secondCount = 0;
    QString m_headerText;
    qint32 m_fieldCount = 0;
    QStringList m_fields;
    qint32 m_startIndex = 0;
    qint32 m_itemCount = 0;
    QList<GACItemPtr> m_items;

    int m_itemStep = 0;
    bool m_itemIsFile = false;
    QStringList m_itemValues;
    QImage m_itemImage;
    qint32 m_itemSubCount = 0;
    QStringList m_itemExtras;

    GACPtr m_result;
};

} // namespace Nortavex
