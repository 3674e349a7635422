#pragma once

#include "gacitem.h"
#include "tunelinkglobal.h"

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QStringList>

namespace Nortavex
{

// One browse result of a media server: a slice of a listing, with the names of the strings
// each item carries.
class TUNELINK_EXPORT GAC
{
public:
    GAC() = default;
    GAC(const QList<GACItemPtr>& items, int imageCount, int totalCount, int secondCount, int startIndex,
        const QString& headerText, const QStringList& fields);

    QList<GACItemPtr> items() const { return m_items; }
    void setItems(const QList<GACItemPtr>& items) { m_items = items; }
    int imageCount() const { return m_imageCount; }
    int totalCount() const { return m_totalCount; }
    int secondCount() const { return m_secondCount; }
    int startIndex() const { return m_startIndex; }
    QString headerText() const { return m_headerText; }
    QStringList fields() const { return m_fields; }
    QString scheme() const { return m_scheme; }
    void setScheme(const QString& scheme) { m_scheme = scheme; }

    // The item's string for the named field (exact, case-sensitive, first match).
    QString value(const GACItemPtr& item, const QString& fieldName, const QString& defaultValue) const;
    bool value(const GACItemPtr& item, const QString& fieldName, QString& out) const;

private:
    QList<GACItemPtr> m_items;
    int m_imageCount = 0;
    int m_totalCount = 0;
    int m_secondCount = 0;
    int m_startIndex = 0;
    QString m_headerText;
    QStringList m_fields;
    QString m_scheme;
};

typedef QSharedPointer<GAC> GACPtr;

} // namespace Nortavex

Q_DECLARE_METATYPE(Nortavex::GACPtr)
