#pragma once

#include "itlitem.h"
#include "tunelinkglobal.h"

#include <QList>
#include <QObject>

// A browse view of a media server's library, as the QML host sees it.
class TUNELINK_EXPORT ITLPage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int requestedCount READ requestedCount WRITE setRequestedCount NOTIFY requestedCountChanged)
    Q_PROPERTY(int startIndex READ startIndex WRITE setStartIndex NOTIFY startIndexChanged)
    Q_PROPERTY(int imageSize READ imageSize WRITE setImageSize NOTIFY imageSizeChanged)
    Q_PROPERTY(int coverImageSize READ coverImageSize WRITE setCoverImageSize NOTIFY coverImageSizeChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY coverUrlChanged)
public:
    // 0 loads the whole list at once; any other value loads it in pages.
    enum PageMode { WholeList = 0, Paged = 1 };

    explicit ITLPage(QObject* parent = nullptr);
    ~ITLPage() override;

    PageMode pageMode() const;

    virtual QList<QObject*> items() const = 0;
    virtual int count() const = 0;
    virtual void setCount(int count) = 0;
    virtual int requestedCount() const = 0;
    virtual void setRequestedCount(int count) = 0;
    virtual int startIndex() const = 0;
    virtual void setStartIndex(int index) = 0;
    virtual void setCoverImageSize(int size) = 0;
    virtual int coverImageSize() const = 0;
    virtual QString name() const = 0;
    virtual void setName(QString name) = 0;
    virtual QString coverUrl() const = 0;
    virtual void setPageMode(PageMode mode);
    virtual void setImageSize(int size) = 0;
    virtual int imageSize() const = 0;

signals:
    void itemUpdating(PITLItem item, int index);
    void beforeItemsChanged();
    void itemsChanged();
    void countChanged(int count);
    void requestedCountChanged(int count);
    void startIndexChanged(int index);
    void imageSizeChanged(int size);
    void nameChanged(QString name);
    void coverUrlChanged(QString cover);
    void coverImageSizeChanged(int size);

public slots:
    virtual void loadCover() = 0;
    virtual void loadItems(ITLItem* parent) = 0;
    virtual void loadItemsStart(int startPos) = 0;
    virtual bool back() = 0;

private:
    int m_pageMode = WholeList;
};
