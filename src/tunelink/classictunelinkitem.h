#pragma once

#include "itlitem.h"
#include "tunelinkglobal.h"

#include <QImage>

// One entry of a browse page, or one of a server's fixed root entries.
class TUNELINK_EXPORT ClassicTunelinkItem : public ITLItem
{
    Q_OBJECT
public:
    explicit ClassicTunelinkItem(QObject* parent = nullptr);

    QString coverUrl() const override;
    int subCount() const override;
    void setSubCount(int subCount);

    // A null picture clears the cover; any other gets a new identifier.
    void setCoverImage(const QImage& image);
    QImage coverImage() const;
    QString coverId() const;

    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    bool isRoot() const { return m_isRoot; }
    void setIsRoot(bool isRoot) { m_isRoot = isRoot; }
    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }

private:
    int m_index = 0;
    bool m_isRoot = false;
    QString m_path;
    QImage m_cover;
    QString m_coverId;
    int m_subCount = 0;
};
