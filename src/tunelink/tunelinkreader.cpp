#include "tunelinkreader.h"

#include "tunelinklogging.h"
#include <QCryptographicHash>
#include <QDebug>
#include <QtEndian>

namespace Nortavex
{

TunelinkReader::TunelinkReader(QObject* parent)
    : QObject(parent)
{
}

void TunelinkReader::reset()
{
    m_buffer.clear();
    m_mode = TextMode;
}

bool TunelinkReader::supportsGacPlusRoot() const
{
    return m_serverMajor > 2 || (m_serverMajor == 2 && m_serverMinor >= 5);
}

bool TunelinkReader::feed(const QByteArray& bytes)
{
    m_buffer.append(bytes);
    for (;;) {
        // A TN record of no pairs is complete without any byte, so it must not wait for more.
        if (m_buffer.isEmpty() && !(m_mode == TnMode && m_tnCount <= 0))
            break;
        GacReader::Status status = GacReader::Incomplete;
        switch (m_mode) {
        case TextMode:
            status = processV1();
            break;
        case VariableMode:
            status = processVariable();
            break;
        case ImageMode:
            status = processImage();
            break;
        case GacPlusMode:
            status = processGacPlus();
            break;
        case TnMode:
            status = processTN();
            break;
        }
        if (status == GacReader::Invalid) {
            qCDebug(lcTunelink) << "TunelinkReader::feed / invalid record in mode" << int(m_mode);
            reset();
            m_gacReader.processGacPlus(m_buffer, true);
            return false;
        }
        if (status == GacReader::Incomplete)
            break;
    }
    return true;
}

QStringList TunelinkReader::tokenize(const QString& line)
{
    QStringList tokens;
    const QStringList segments = line.split(QLatin1Char('"'));
    for (int i = 0; i < segments.size(); ++i) {
        if (i % 2 == 1)
            tokens.append(segments.at(i));
        else
            tokens.append(segments.at(i).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    return tokens;
}

GacReader::Status TunelinkReader::processV1()
{
    const int end = m_buffer.indexOf('\n');
    if (end < 0)
        return GacReader::Incomplete;
    const QString line = QString::fromLatin1(m_buffer.constData(), end);
    m_buffer.remove(0, end + 1);

    if (line == QLatin1String("V2")) {
        m_mode = VariableMode;
        return GacReader::Complete;
    }
    qCDebug(lcTunelink) << "TunelinkReader::processV1 /" << line;
    if (line.startsWith(QLatin1String("CHECKAUTH"))) {
        const QStringList tokens = tokenize(line);
        if (tokens.size() >= 2) {
            const QByteArray digest = QCryptographicHash::hash(
                (tokens.at(1) + QLatin1Char(':') + m_password).toUtf8(), QCryptographicHash::Md5)
                                          .toHex();
            emit reply(QByteArrayLiteral("AUTH ") + digest + '\n');
            emit reply(QByteArrayLiteral("CFG CHARACTER_ENCODING UTF8\n"));
        }
    } else if (line.startsWith(QLatin1String("KA"))) {
        emit reply(QByteArrayLiteral("KAR\n"));
    } else if (line.startsWith(QLatin1String("V "))) {
        const QStringList tokens = tokenize(line);
        if (tokens.size() >= 3)
            emit variable(m_currentZone, tokens.at(1), tokens.at(2));
        else
            qCDebug(lcTunelink) << "TunelinkReader::processV1 / Unknown V command" << line;
    } else if (line.startsWith(QLatin1String("GAC+ INIT"))) {
        m_mode = GacPlusMode;
        m_gacReader.processGacPlus(m_buffer, true);
    } else if (line.startsWith(QLatin1String("VI "))) {
        const QStringList tokens = tokenize(line);
        if (tokens.size() >= 4) {
            const int count = tokens.at(3).toInt();
            if (count > 0) {
                m_imageVariable = tokens.at(1);
                m_imageExtension = tokens.at(2);
                m_imageByteCount = count;
                m_mode = ImageMode;
            } else {
                emit image(m_currentZone, tokens.at(1), tokens.at(2), QImage());
            }
        }
    } else if (line.startsWith(QLatin1String("BSTART"))) {
        const QStringList tokens = tokenize(line);
        if (tokens.size() >= 3)
            m_currentZone = tokens.at(1);
    } else if (line.startsWith(QLatin1String("BEND"))) {
        m_currentZone.clear();
    } else if (line.startsWith(QLatin1String("TN INIT"))) {
        const QStringList tokens = tokenize(line);
        if (tokens.size() >= 4) {
            m_tnCount = tokens.at(3).toInt();
            m_mode = TnMode;
        }
    } else if (line.startsWith(QLatin1String("MVPI Ready"))) {
        const QStringList tokens = tokenize(line);
        if (tokens.size() >= 3) {
            const QStringList parts = tokens.at(2).split(QLatin1Char('.'));
            if (parts.size() >= 2) {
                m_serverMajor = parts.at(0).toInt();
                m_serverMinor = parts.at(1).toInt();
            }
        }
    } else {
        emit message(m_currentZone, line);
    }
    return GacReader::Complete;
}

GacReader::Status TunelinkReader::processVariable()
{
    if (m_buffer.size() < 4)
        return GacReader::Incomplete;
    const uchar* data = reinterpret_cast<const uchar*>(m_buffer.constData());
    const int nameLength = qFromLittleEndian<quint16>(data) & 0x7fff;
    const int valueLength = qFromLittleEndian<quint16>(data + 2) & 0x7fff;
    const int size = 4 + 2 * (nameLength + valueLength);
    if (m_buffer.size() < size)
        return GacReader::Incomplete;
    auto utf16 = [data](int at, int units) {
        QString text(units, Qt::Uninitialized);
        QChar* out = text.data();
        for (int i = 0; i < units; ++i)
            out[i] = QChar(qFromLittleEndian<quint16>(data + at + 2 * i));
        return text;
    };
    const QString name = utf16(4, nameLength);
    const QString value = utf16(4 + 2 * nameLength, valueLength);
    m_buffer.remove(0, size);
    m_mode = TextMode;
    emit variable(m_currentZone, name, value);
    return GacReader::Complete;
}

GacReader::Status TunelinkReader::processImage()
{
    if (m_buffer.size() < m_imageByteCount)
        return GacReader::Incomplete;
    const QImage picture
        = QImage::fromData(reinterpret_cast<const uchar*>(m_buffer.constData()), m_imageByteCount, "JPG");
    m_buffer.remove(0, m_imageByteCount);
    m_mode = TextMode;
    if (!picture.isNull())
        emit image(m_currentZone, m_imageVariable, m_imageExtension, picture);
    return GacReader::Complete;
}

GacReader::Status TunelinkReader::processGacPlus()
{
    const GacReader::Status status = m_gacReader.processGacPlus(m_buffer, false);
    if (status == GacReader::Complete)
        emitResult();
    return status;
}

GacReader::Status TunelinkReader::processTN()
{
    const GacReader::Status status = m_gacReader.processTN(m_buffer, m_tnCount);
    if (status == GacReader::Complete)
        emitResult();
    return status;
}

void TunelinkReader::emitResult()
{
    GACPtr gac = m_gacReader.takeResult();
    gac->setScheme(m_pendingScheme);
    m_pendingScheme.clear();
    m_mode = TextMode;
    emit gacItem(gac);
}

} // namespace Nortavex
