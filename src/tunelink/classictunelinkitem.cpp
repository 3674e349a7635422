#include "classictunelinkitem.h"

#include "tunelinkimagelock.h"

#include <QUuid>

ClassicTunelinkItem::ClassicTunelinkItem(QObject* parent)
    : ITLItem(parent)
{
}

QString ClassicTunelinkItem::coverUrl() const
{
    if (m_coverId.isEmpty())
        return QString();
    return QStringLiteral("image://classictunelink/") + m_coverId;
}

int ClassicTunelinkItem::subCount() const
{
    return m_subCount;
}

void ClassicTunelinkItem::setSubCount(int subCount)
{
    if (subCount == m_subCount)
        return;
    m_subCount = subCount;
    emit subCountchanged(m_subCount);
}

void ClassicTunelinkItem::setCoverImage(const QImage& image)
{
    {
        QMutexLocker locker(&Nortavex::tunelinkImageLock());
        m_cover = image;
        m_coverId = image.isNull() ? QString() : QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    emit coverUrlChanged(coverUrl());
}

QImage ClassicTunelinkItem::coverImage() const
{
    QMutexLocker locker(&Nortavex::tunelinkImageLock());
    return m_cover;
}

QString ClassicTunelinkItem::coverId() const
{
    QMutexLocker locker(&Nortavex::tunelinkImageLock());
    return m_coverId;
}
