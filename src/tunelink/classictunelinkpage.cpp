#include "classictunelinkpage.h"

#include "tunelinkclient.h"
#include "tunelinkimagelock.h"

#include "tunelinklogging.h"
#include <QDebug>
#include <QUuid>

namespace
{

const char* const sizeCodes[] = { "N", "S", "M", "L", "X" };

int clampSize(int size)
{
    return qBound(0, size, 4);
}

} // namespace

ClassicTunelinkPage::ClassicTunelinkPage(ITunelink* server, Nortavex::TunelinkClient* client, QObject* parent)
    : ITLPage(parent)
    , m_client(client)
    , m_server(server)
{
    QObject::connect(m_client, &Nortavex::TunelinkClient::gacItem, this, &ClassicTunelinkPage::onGacItem);
    QObject::connect(m_client, &Nortavex::TunelinkClient::image, this, &ClassicTunelinkPage::onImage);
    QObject::connect(m_client, &Nortavex::TunelinkClient::disconnectedFromHost, this,
        &ClassicTunelinkPage::onDisconnected);
}

QList<QObject*> ClassicTunelinkPage::items() const
{
    QList<QObject*> list;
    list.reserve(m_items.size());
    for (ClassicTunelinkItem* item : m_items)
        list.append(item);
    return list;
}

int ClassicTunelinkPage::count() const
{
    return m_count;
}

void ClassicTunelinkPage::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    emit countChanged(m_count);
}

int ClassicTunelinkPage::requestedCount() const
{
    return m_requestedCount;
}

void ClassicTunelinkPage::setRequestedCount(int count)
{
    if (count == m_requestedCount)
        return;
    m_requestedCount = count;
    emit requestedCountChanged(m_requestedCount);
}

int ClassicTunelinkPage::startIndex() const
{
    return m_startIndex;
}

void ClassicTunelinkPage::setStartIndex(int index)
{
    if (index == m_startIndex)
        return;
    m_startIndex = index;
    emit startIndexChanged(m_startIndex);
}

void ClassicTunelinkPage::setCoverImageSize(int size)
{
    size = clampSize(size);
    if (size == m_coverImageSize)
        return;
    m_coverImageSize = size;
    emit coverImageSizeChanged(m_coverImageSize);
}

int ClassicTunelinkPage::coverImageSize() const
{
    return m_coverImageSize;
}

QString ClassicTunelinkPage::name() const
{
    return m_name;
}

void ClassicTunelinkPage::setName(QString name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged(m_name);
}

QString ClassicTunelinkPage::coverUrl() const
{
    QMutexLocker locker(&Nortavex::tunelinkImageLock());
    if (m_cover.isNull())
        return QString();
    return QStringLiteral("image://classictunelink/") + m_coverId;
}

void ClassicTunelinkPage::setImageSize(int size)
{
    size = clampSize(size);
    if (size == m_imageSize)
        return;
    m_imageSize = size;
    emit imageSizeChanged(m_imageSize);
}

int ClassicTunelinkPage::imageSize() const
{
    return m_imageSize;
}

void ClassicTunelinkPage::setCoverImage(const QImage& image)
{
    {
        QMutexLocker locker(&Nortavex::tunelinkImageLock());
        m_cover = image;
        m_coverId = image.isNull() ? QString() : QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    emit coverUrlChanged(coverUrl());
}

QString ClassicTunelinkPage::coverId() const
{
    QMutexLocker locker(&Nortavex::tunelinkImageLock());
    return m_coverId;
}

bool ClassicTunelinkPage::findImage(const QString& id, QImage* out) const
{
    if (id.isEmpty())
        return false;
    QMutexLocker locker(&Nortavex::tunelinkImageLock());
    if (id == m_coverId) {
        if (out)
            *out = m_cover;
        return true;
    }
    for (ClassicTunelinkItem* item : m_items) {
        if (item->coverId() == id) {
            if (out)
                *out = item->coverImage();
            return true;
        }
    }
    return false;
}

void ClassicTunelinkPage::loadItems(ITLItem* parent)
{
    if (pageMode() == WholeList || parent) {
        setStartIndex(0);
        m_pendingStarts.clear();
        m_loadedStarts.clear();
        if (parent) {
            if (parent->isFile())
                return;
            auto* item = qobject_cast<ClassicTunelinkItem*>(parent);
            if (!item)
                return;
            if (item->isRoot())
                m_history.clear();
            m_history.append(item->name());
        }
    }
    updateName();

    QStringList parameters;
    if (m_requestedCount > 0)
        parameters.append(QStringLiteral("ItemMax=") + QString::number(m_requestedCount));
    if (m_startIndex > 0)
        parameters.append(QStringLiteral("ItemStart=") + QString::number(m_startIndex));
    parameters.append(QStringLiteral("ItemImageSize=") + QLatin1String(sizeCodes[clampSize(m_imageSize)]));

    QString scheme = m_history.join(QLatin1Char('\\'));
    if (scheme.startsWith(QLatin1Char('\\')))
        scheme.remove(0, 1);
    m_busy = true;
    // A dropped request would leave the page busy for ever and queue every later page.
    if (!m_client->gacPlusCommand(scheme, QStringList(), parameters))
        m_busy = false;
}

void ClassicTunelinkPage::updateName()
{
    if (m_history.isEmpty())
        return;
    const QString last = m_history.last();
    struct Root {
        ITLItem* item;
        const char* name;
    };
    const Root roots[] = {
        { m_server->albumRoot(), QT_TR_NOOP("Albums") },
        { m_server->genresRoot(), QT_TR_NOOP("Genres") },
        { m_server->artistsRoot(), QT_TR_NOOP("Artists") },
        { m_server->playingNow(), QT_TR_NOOP("Playing Now") },
        { m_server->playlists(), QT_TR_NOOP("Playlists") },
    };
    for (const Root& root : roots) {
        // A root the server has not named yet must not claim the unnamed collection root.
        if (root.item && !root.item->name().isEmpty() && root.item->name() == last) {
            setName(tr(root.name));
            return;
        }
    }
    if (last.isEmpty() && m_history.size() == 1)
        setName(tr("Collection"));
    else
        setName(last);
}

void ClassicTunelinkPage::loadItemsStart(int startPos)
{
    if (!m_busy) {
        setStartIndex(startPos);
        loadItems(nullptr);
        return;
    }
    if (m_loadedStarts.contains(startPos) || m_pendingStarts.contains(startPos))
        return;
    m_pendingStarts.append(startPos);
}

ClassicTunelinkItem* ClassicTunelinkPage::makeItem(
    const Nortavex::GACPtr& gac, const Nortavex::GACItemPtr& result)
{
    auto* item = new ClassicTunelinkItem(this);
    item->setIndex(result->index());
    item->setName(gac->value(result, QStringLiteral("Name"), QString()));
    item->setIsFile(result->isFile());
    item->setPath(m_history.join(QLatin1Char('\\')));
    item->setCoverImage(result->image());
    item->setSubCount(result->subCount());
    return item;
}

void ClassicTunelinkPage::onGacItem(Nortavex::GACPtr gac)
{
    if (!gac)
        return;
    m_busy = false;
    setStartIndex(gac->startIndex());
    m_currentScheme = gac->scheme();

    const QList<Nortavex::GACItemPtr> results = gac->items();
    if (pageMode() != WholeList) {
        if (m_count != gac->totalCount()) {
            emit beforeItemsChanged();
            setCount(gac->totalCount());
            emit itemsChanged();
        }
        for (const Nortavex::GACItemPtr& result : results) {
            ClassicTunelinkItem* item = makeItem(gac, result);
            {
                QMutexLocker locker(&Nortavex::tunelinkImageLock());
                m_items.append(item);
            }
            qCDebug(lcTunelink) << "ClassicTunelinkPage::onGacItem /" << item->index() << m_startIndex
                                << item->name();
            emit itemUpdating(item, item->index());
        }
    } else {
        setCount(gac->totalCount());
        QList<ClassicTunelinkItem*> old;
        QList<ClassicTunelinkItem*> fresh;
        fresh.reserve(results.size());
        for (const Nortavex::GACItemPtr& result : results)
            fresh.append(makeItem(gac, result));
        emit beforeItemsChanged();
        {
            QMutexLocker locker(&Nortavex::tunelinkImageLock());
            old = m_items;
            m_items = fresh;
        }
        emit itemsChanged();
        for (ClassicTunelinkItem* item : old)
            item->deleteLater();
    }

    m_loadedStarts.append(m_startIndex);
    while (!m_pendingStarts.isEmpty()) {
        const int start = m_pendingStarts.takeFirst();
        if (m_loadedStarts.contains(start))
            continue;
        setStartIndex(start);
        loadItems(nullptr);
        break;
    }
}

bool ClassicTunelinkPage::back()
{
    if (m_history.size() <= 1)
        return false;
    m_history.removeLast();
    setCoverImage(QImage());
    loadItems(nullptr);
    return true;
}

void ClassicTunelinkPage::loadCover()
{
    m_client->sendLine(
        QStringLiteral("GAI \"pageCover\" \"") + m_history.join(QLatin1Char('\\')) + QLatin1Char('"'));
}

void ClassicTunelinkPage::onImage(QString zone, QString variable, QString ext, QImage image)
{
    if (variable == QLatin1String("MP.pageCover.AlbumCover"))
        setCoverImage(image);
}

void ClassicTunelinkPage::onDisconnected()
{
    // The answer to a request in flight is lost with the link.
    m_busy = false;
}
