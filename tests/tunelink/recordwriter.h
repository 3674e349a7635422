#pragma once

// Builds the little-endian records a media server sends, for tests, the fuzz seeds and the
// benchmark.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QtEndian>

namespace TunelinkTest
{

class RecordWriter
{
public:
    RecordWriter& int32(qint32 value)
    {
        char raw[4];
        qToLittleEndian<qint32>(value, reinterpret_cast<uchar*>(raw));
        m_bytes.append(raw, 4);
        return *this;
    }
    RecordWriter& boolean(bool value) { return int32(value ? 1 : 0); }
    RecordWriter& utf8(const QString& text)
    {
        const QByteArray bytes = text.toUtf8();
        int32(bytes.size());
        m_bytes.append(bytes);
        return *this;
    }
    RecordWriter& utf16(const QString& text)
    {
        int32(-text.size());
        for (QChar c : text) {
            char raw[2];
            qToLittleEndian<quint16>(c.unicode(), reinterpret_cast<uchar*>(raw));
            m_bytes.append(raw, 2);
        }
        return *this;
    }
    RecordWriter& image(const QByteArray& encoded)
    {
        int32(encoded.size());
        int32(0);
        utf8(QStringLiteral("png"));
        m_bytes.append(encoded);
        return *this;
    }
    RecordWriter& raw(const QByteArray& bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

inline QByteArray encodedImage(const QColor& color, const char* format = "PNG", int side = 4)
{
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// A GAC+ record header (after the "GAC+ INIT" line) up to the item records.
inline RecordWriter gacHeader(int imageCount, bool hasSubCount, bool hasExtras, int totalCount,
    const QStringList& fields, int startIndex, int itemCount)
{
    RecordWriter w;
    w.int32(7)
        .int32(imageCount)
        .boolean(hasSubCount)
        .boolean(hasExtras)
        .int32(totalCount)
        .int32(totalCount + 1);
    w.utf8(QStringLiteral("header"));
    w.int32(fields.size());
    for (const QString& f : fields)
        w.utf8(f);
    w.int32(startIndex).int32(itemCount).int32(0);
    return w;
}

} // namespace TunelinkTest
