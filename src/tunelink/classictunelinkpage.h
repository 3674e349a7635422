#pragma once

#include "classictunelinkitem.h"
#include "gac.h"
#include "itlpage.h"
#include "itunelink.h"
#include "tunelinkglobal.h"

#include <QImage>
#include <QList>
#include <QStringList>

namespace Nortavex
{
class TunelinkClient;
}

// The browse view of one media server: the path of opened items and the items under it.
class TUNELINK_EXPORT ClassicTunelinkPage : public ITLPage
{
    Q_OBJECT
public:
    ClassicTunelinkPage(ITunelink* server, Nortavex::TunelinkClient* client, QObject* parent);

    QList<QObject*> items() const override;
    int count() const override;
    void setCount(int count) override;
    int requestedCount() const override;
    void setRequestedCount(int count) override;
    int startIndex() const override;
    void setStartIndex(int index) override;
    void setCoverImageSize(int size) override;
    int coverImageSize() const override;
    QString name() const override;
    void setName(QString name) override;
    QString coverUrl() const override;
    void setImageSize(int size) override;
    int imageSize() const override;

    void setCoverImage(const QImage& image);
    bool findImage(const QString& id, QImage* out) const;
    QString currentScheme() const { return m_currentScheme; }
    QStringList history() const { return m_history; }
    QString coverId() const;

public slots:
    void loadCover() override;
    void loadItems(ITLItem* parent) override;
    void loadItemsStart(int startPos) override;
    bool back() override;

private slots:
    void onGacItem(Nortavex::GACPtr gac);
    void onImage(QString zone, QString variable, QString ext, QImage image);
    void onDisconnected();

private:
    void updateName();
    ClassicTunelinkItem* makeItem(const Nortavex::GACPtr& gac, const Nortavex::GACItemPtr& result);

    QString m_currentScheme;
    Nortavex::TunelinkClient* m_client;
    QList<ClassicTunelinkItem*> m_items;
    ITunelink* m_server;
    int m_count = 0;
    int m_requestedCount = 0;
    int m_startIndex = 0;
    int m_imageSize = 0;
    int m_coverImageSize = 1;
    bool m_busy = false;
    QStringList m_history;
    QImage m_cover;
    QString m_coverId;
    QString m_name;
    QList<int> m_pendingStarts;
    QList<int> m_loadedStarts;
};
