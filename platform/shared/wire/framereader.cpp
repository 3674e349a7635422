#include "shared/framereader.h"

#include <QtEndian>

namespace Nortavex
{

FrameReader::FrameReader(quint32 maxFrameSize)
    : m_maxFrameSize(maxFrameSize)
{
}

bool FrameReader::checkHeader()
{
    if (m_buffer.size() - m_offset < 4)
        return true;
    const quint32 length
        = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(m_buffer.constData() + m_offset));
    if (length > m_maxFrameSize) {
        m_error = true;
        m_buffer.clear();
        m_offset = 0;
    }
    return !m_error;
}

qint64 FrameReader::headFrameSize() const
{
    const qint64 available = buffered();
    if (m_error || available < 4)
        return available;
    const quint32 length
        = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(m_buffer.constData() + m_offset));
    return qMax(available, 4 + qint64(length));
}

bool FrameReader::append(const QByteArray& bytes)
{
    if (m_error)
        return false;
    m_buffer.append(bytes);
    return checkHeader();
}

bool FrameReader::next(QByteArray& payload)
{
    if (m_error || !checkHeader())
        return false;
    const int available = m_buffer.size() - m_offset;
    if (available < 4)
        return false;
    const quint32 length
        = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(m_buffer.constData() + m_offset));
    if (quint64(available) - 4 < length)
        return false;
    payload = m_buffer.mid(m_offset + 4, int(length));
    m_offset += 4 + int(length);
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > 65536 && m_offset > m_buffer.size() / 2) {
        // Drop consumed bytes now and then rather than after every frame.
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    // The next header is checked now, against the limit in force, so a hostile length is seen
    // before its bytes are buffered.
    checkHeader();
    return true;
}

} // namespace Nortavex
