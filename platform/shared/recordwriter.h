#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstring>

namespace Nortavex
{

// Writes values laid out exactly as the wire's QDataStream records are (big-endian; texts as
// UTF-16 behind their byte length, byte arrays behind theirs, a null one as 0xffffffff; lists
// behind their count) into room made once at the end of a byte array: the notifications every
// front end gets are written straight into their buffer, without a stream and a device for each.
class RecordWriter
{
public:
    // Makes room for `size` bytes at the end of `out`; the values written must fill exactly that.
    RecordWriter(QByteArray& out, qint64 size)
    {
        const int at = out.size();
        out.resize(at + int(size));
        m_at = reinterpret_cast<uchar*>(out.data()) + at;
    }

    static qint64 size(bool) { return 1; }
    static qint64 size(quint8) { return 1; }
    static qint64 size(qint32) { return 4; }
    static qint64 size(quint32) { return 4; }
    static qint64 size(quint64) { return 8; }
    static qint64 size(const QString& text) { return 4 + (text.isNull() ? 0 : 2 * qint64(text.size())); }
    static qint64 size(const QByteArray& bytes) { return 4 + (bytes.isNull() ? 0 : qint64(bytes.size())); }
    static qint64 size(const QStringList& texts)
    {
        qint64 total = 4;
        for (const QString& text : texts)
            total += size(text);
        return total;
    }

    RecordWriter& operator<<(bool value) { return *this << quint8(value ? 1 : 0); }
    RecordWriter& operator<<(quint8 value)
    {
        *m_at++ = value;
        return *this;
    }
    RecordWriter& operator<<(qint32 value) { return *this << quint32(value); }
    RecordWriter& operator<<(quint32 value)
    {
        m_at[0] = uchar(value >> 24);
        m_at[1] = uchar(value >> 16);
        m_at[2] = uchar(value >> 8);
        m_at[3] = uchar(value);
        m_at += 4;
        return *this;
    }
    RecordWriter& operator<<(quint64 value) { return *this << quint32(value >> 32) << quint32(value); }
    RecordWriter& operator<<(const QString& text)
    {
        if (text.isNull())
            return *this << quint32(0xffffffffu);
        const int length = text.size();
        *this << quint32(length) * 2u;
        const ushort* units = text.utf16();
        for (int i = 0; i < length; ++i) {
            m_at[2 * i] = uchar(units[i] >> 8);
            m_at[2 * i + 1] = uchar(units[i]);
        }
        m_at += 2 * length;
        return *this;
    }
    RecordWriter& operator<<(const QByteArray& bytes)
    {
        if (bytes.isNull())
            return *this << quint32(0xffffffffu);
        *this << quint32(bytes.size());
        if (!bytes.isEmpty())
            memcpy(m_at, bytes.constData(), size_t(bytes.size()));
        m_at += bytes.size();
        return *this;
    }
    RecordWriter& operator<<(const QStringList& texts)
    {
        *this << quint32(texts.size());
        for (const QString& text : texts)
            *this << text;
        return *this;
    }

private:
    uchar* m_at = nullptr;
};

// One record of these values, appended to `out`.
template <typename... Args> void appendRecord(QByteArray& out, const Args&... args)
{
    RecordWriter writer(out, (RecordWriter::size(args) + ...));
    (void)(writer << ... << args);
}

// The same as a new byte array.
template <typename... Args> QByteArray record(const Args&... args)
{
    QByteArray out;
    appendRecord(out, args...);
    return out;
}

} // namespace Nortavex
