#include "gacreader.h"

#include <QDebug>
#include <QtEndian>

#include "tunelinklogging.h"
#include <limits>

namespace Nortavex
{

namespace
{

    // A length whose bytes could never fit into a byte array marks a record that cannot be valid.
    bool fits(int offset, qint64 needed)
    {
        return qint64(offset) + needed <= qint64(std::numeric_limits<int>::max());
    }

    qint32 int32At(const QByteArray& buffer, int offset)
    {
        return qFromLittleEndian<qint32>(reinterpret_cast<const uchar*>(buffer.constData() + offset));
    }

} // namespace

GacReader::Status GacReader::readInt(const QByteArray& buffer, int& offset, qint32& value)
{
    if (buffer.size() - offset < 4)
        return Incomplete;
    value = int32At(buffer, offset);
    offset += 4;
    return Complete;
}

GacReader::Status GacReader::readBool(const QByteArray& buffer, int& offset, bool& value)
{
    qint32 raw = 0;
    const Status status = readInt(buffer, offset, raw);
    if (status == Complete)
        value = raw == 1;
    return status;
}

GacReader::Status GacReader::readString(const QByteArray& buffer, int& offset, QString& value)
{
    if (buffer.size() - offset < 4)
        return Incomplete;
    const qint32 length = int32At(buffer, offset);
    if (length == std::numeric_limits<qint32>::min())
        return Invalid;
    const qint64 bytes = length >= 0 ? qint64(length) : qint64(-length) * 2;
    if (!fits(offset, 4 + bytes))
        return Invalid;
    if (qint64(buffer.size() - offset) < 4 + bytes)
        return Incomplete;
    const char* data = buffer.constData() + offset + 4;
    if (length >= 0) {
        value = QString::fromUtf8(data, length);
    } else {
        const int units = -length;
        value.resize(units);
        QChar* out = value.data();
        for (int i = 0; i < units; ++i)
            out[i] = QChar(qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(data + 2 * i)));
    }
    offset += 4 + int(bytes);
    return Complete;
}

GacReader::Status GacReader::readImage(const QByteArray& buffer, int& offset, QImage& value)
{
    int at = offset;
    qint32 length = 0;
    qint32 ignored = 0;
    QString type;
    Status status = readInt(buffer, at, length);
    if (status != Complete)
        return status;
    if (length < 0)
        return Invalid;
    status = readInt(buffer, at, ignored);
    if (status != Complete)
        return status;
    status = readString(buffer, at, type);
    if (status != Complete)
        return status;
    if (!fits(at, length))
        return Invalid;
    if (buffer.size() - at < length)
        return Incomplete;
    value = length > 0 ? QImage::fromData(reinterpret_cast<const uchar*>(buffer.constData() + at), length)
                       : QImage();
    offset = at + length;
    return Complete;
}

void GacReader::resetItem()
{
    m_itemStep = 0;
}

GacReader::Status GacReader::readItem(const QByteArray& buffer, int& offset, GACItemPtr& item)
{
    Status status = Complete;
    switch (m_itemStep) {
    case 0:
        m_itemValues.clear();
        m_itemExtras.clear();
        m_itemImage = QImage();
        m_itemSubCount = 0;
        if ((status = readBool(buffer, offset, m_itemIsFile)) != Complete)
            return status;
        m_itemStep = 1;
        Q_FALLTHROUGH();
    case 1:
        while (m_itemValues.size() < m_fieldCount) {
            QString text;
            if ((status = readString(buffer, offset, text)) != Complete)
                return status;
            m_itemValues.append(text);
        }
        m_itemStep = 2;
        Q_FALLTHROUGH();
    case 2:
        if (m_imageCount >= 1 && (status = readImage(buffer, offset, m_itemImage)) != Complete)
            return status;
        m_itemStep = 3;
        Q_FALLTHROUGH();
    case 3:
        if (m_imageCount >= 2) {
            QImage discarded;
            if ((status = readImage(buffer, offset, discarded)) != Complete)
                return status;
        }
        m_itemStep = 4;
        Q_FALLTHROUGH();
    case 4:
        if (m_hasSubCount) {
            if ((status = readInt(buffer, offset, m_itemSubCount)) != Complete)
                return status;
            if (m_hasExtras && m_itemSubCount < 0)
                return Invalid;
        } else {
            m_itemSubCount = 0;
        }
        m_itemStep = 5;
        Q_FALLTHROUGH();
    case 5:
        if (m_hasExtras) {
            while (m_itemExtras.size() < m_itemSubCount) {
                QString text;
                if ((status = readString(buffer, offset, text)) != Complete)
                    return status;
                m_itemExtras.append(text);
            }
        }
        break;
    }
    item = GACItemPtr::create(m_itemIsFile, m_itemValues, m_itemExtras, m_itemSubCount, m_itemImage);
    m_itemValues.clear();
    m_itemExtras.clear();
    m_itemImage = QImage();
    resetItem();
    return Complete;
}

GacReader::Status GacReader::processGacPlus(QByteArray& buffer, bool reset)
{
    if (reset) {
        m_step = 0;
        resetItem();
        return Complete;
    }
    int offset = 0;
    Status status = Complete;
    // Leaves a step whose primitive is not all there, dropping the whole primitives read so far.
    auto leave = [&](Status result) {
        buffer.remove(0, offset);
        return result;
    };
    qint32 ignored = 0;
    switch (m_step) {
    case 0:
        m_fields.clear();
        m_items.clear();
        if ((status = readInt(buffer, offset, ignored)) != Complete)
            return leave(status);
        m_step = 1;
        Q_FALLTHROUGH();
    case 1:
        if ((status = readInt(buffer, offset, m_imageCount)) != Complete)
            return leave(status);
        m_step = 2;
        Q_FALLTHROUGH();
    case 2:
        if ((status = readBool(buffer, offset, m_hasSubCount)) != Complete)
            return leave(status);
        m_step = 3;
        Q_FALLTHROUGH();
    case 3:
        if ((status = readBool(buffer, offset, m_hasExtras)) != Complete)
            return leave(status);
        m_step = 4;
        Q_FALLTHROUGH();
    case 4:
        if ((status = readInt(buffer, offset, m_totalCount)) != Complete)
            return leave(status);
        m_step = 5;
        Q_FALLTHROUGH();
    case 5:
        if ((status = readInt(buffer, offset, m_secondCount)) != Complete)
            return leave(status);
        m_step = 6;
        Q_FALLTHROUGH();
    case 6:
        if ((status = readString(buffer, offset, m_headerText)) != Complete)
            return leave(status);
        m_step = 7;
        m_fieldCount = -1;
        Q_FALLTHROUGH();
    case 7:
        if (m_fieldCount < 0) {
            if ((status = readInt(buffer, offset, m_fieldCount)) != Complete)
                return leave(status);
            if (m_fieldCount < 0)
                return leave(Invalid);
        }
        while (m_fields.size() < m_fieldCount) {
            QString name;
            if ((status = readString(buffer, offset, name)) != Complete)
                return leave(status);
            m_fields.append(name);
        }
        m_step = 8;
        Q_FALLTHROUGH();
    case 8:
        if ((status = readInt(buffer, offset, m_startIndex)) != Complete)
            return leave(status);
        m_step = 9;
        Q_FALLTHROUGH();
    case 9:
        if ((status = readInt(buffer, offset, m_itemCount)) != Complete)
            return leave(status);
        if (m_itemCount < 0)
            return leave(Invalid);
        m_step = 10;
        Q_FALLTHROUGH();
    case 10:
        if ((status = readInt(buffer, offset, ignored)) != Complete)
            return leave(status);
        resetItem();
        m_step = 11;
        Q_FALLTHROUGH();
    case 11:
        while (m_items.size() < m_itemCount) {
            GACItemPtr item;
            if ((status = readItem(buffer, offset, item)) != Complete)
                return leave(status);
            item->setIndex(m_startIndex + m_items.size());
            m_items.append(item);
        }
        break;
    }
    m_result = GACPtr::create(
        m_items, m_imageCount, m_totalCount, m_secondCount, m_startIndex, m_headerText, m_fields);
    m_items.clear();
    m_fields.clear();
    m_step = 0;
    return leave(Complete);
}

GacReader::Status GacReader::processTN(QByteArray& buffer, int count)
{
    if (count < 0)
        return Invalid;
    qCDebug(lcTunelink) << "GacReader::processTN / Reading:" << count << "items";
    int offset = 0;
    QList<QPair<qint32, QString>> pairs;
    for (int i = 0; i < count; ++i) {
        qint32 kind = 0;
        QString name;
        Status status = readInt(buffer, offset, kind);
        if (status == Complete)
            status = readString(buffer, offset, name);
        if (status == Incomplete)
            qCDebug(lcTunelink) << "GacReader::processTN / Not enough 1";
        if (status != Complete)
            return status;
        pairs.append(qMakePair(kind, name));
    }
    QList<GACItemPtr> items;
    for (int i = 0; i < pairs.size(); ++i) {
        qCDebug(lcTunelink) << "GacReader::processTN / RECEIVED" << pairs.at(i).first << pairs.at(i).second;
        auto item = GACItemPtr::create(
            pairs.at(i).first == 1, QStringList { pairs.at(i).second }, QStringList(), 0, QImage());
        item->setIndex(i);
        items.append(item);
    }
    m_result = GACPtr::create(items, 0, count, count, 0, QString(), QStringList { QStringLiteral("Name") });
    buffer.remove(0, offset);
    qCDebug(lcTunelink) << "GacReader::processTN / got all.";
    return Complete;
}

GACPtr GacReader::takeResult()
{
    GACPtr result = m_result;
    m_result.reset();
    return result;
}

} // namespace Nortavex
