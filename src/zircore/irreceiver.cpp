#include "irreceiver.h"

#include <QCryptographicHash>

#include <cstdlib>

IRReceiver::IRReceiver(QObject* parent)
    : ZIRParser(parent)
{
}

bool IRReceiver::add(const unsigned char* data, unsigned int length)
{
    unsigned int position = 0;
    if (!m_started) {
        if (byteAt(data, length, 0) != packetType())
            return true;
        m_expected = byteAt(data, length, 1);
        m_started = true;
        position = 2;
    }
    // A trailing odd byte is not half a word: stop before it.
    while (position + 1 < length && m_words.size() < int(m_expected)) {
        m_words.append(quint16(data[position] << 8 | data[position + 1]));
        position += 2;
    }
    if (m_words.size() < int(m_expected))
        return false;

    const QString text = hashOf(m_words);
    if (m_words.size() > 6)
        emit hash(text);
    reset();
    return true;
}

void IRReceiver::reset()
{
    m_started = false;
    m_words.clear();
}

QString IRReceiver::hashOf(const QList<quint16>& words)
{
    const int count = words.size();
    if (count == 0)
        return QString();

    // At most 253 inner words, so a fixed table holds every class.
    int representatives[256];
    int classes = 0;
    QByteArray digestInput;
    digestInput.reserve(256);
    for (int i = 1; i <= count - 2; ++i) {
        const int d = words.at(i);
        int match = -1;
        for (int c = 0; c < classes; ++c) {
            const int r = representatives[c];
            if (r == 0 ? d == 0 : (5 * std::abs(r - d)) / r <= 1) {
                match = c;
                break;
            }
        }
        if (match >= 0) {
            digestInput.append(char(match));
        } else {
            digestInput.append(char(classes));
            if (classes < 256)
                representatives[classes++] = d;
        }
    }
    return QString::fromLatin1(QCryptographicHash::hash(digestInput, QCryptographicHash::Md5).toHex());
}
