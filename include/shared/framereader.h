#pragma once

#include <QByteArray>

namespace Nortavex
{

// Cuts a byte stream into frames (big-endian quint32 length + payload). Bytes are appended as
// they arrive; complete payloads are taken one at a time. A length above the current limit
// puts the reader in error for good: the connection it belongs to must be closed.
class FrameReader
{
public:
    explicit FrameReader(quint32 maxFrameSize);

    void setMaxFrameSize(quint32 maxFrameSize) { m_maxFrameSize = maxFrameSize; }
    quint32 maxFrameSize() const { return m_maxFrameSize; }

    // False once the stream broke a limit; nothing more is taken after that.
    bool append(const QByteArray& bytes);
    // The next complete payload; false when none is complete yet or the reader is in error.
    bool next(QByteArray& payload);
    bool hasError() const { return m_error; }
    qint64 buffered() const { return m_buffer.size() - m_offset; }
    // Bytes the frame at the head will take once complete (its announced length), or what is
    // buffered while its length is still unknown.
    qint64 headFrameSize() const;

private:
    bool checkHeader();

    QByteArray m_buffer;
    int m_offset = 0;
    quint32 m_maxFrameSize;
    bool m_error = false;
};

} // namespace Nortavex
