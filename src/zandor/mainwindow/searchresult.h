#pragma once

#include <QSharedPointer>
#include <QString>

// One match of a node search. Holds no reference to the node, so it stays valid text after the
// tree changes.
class SearchResult
{
public:
    SearchResult(quint64 id, const QString& fileId, const QString& pathName, int nodeType)
        : m_id(id)
        , m_fileId(fileId)
        , m_pathName(pathName)
        , m_nodeType(nodeType)
    {
    }

    quint64 id() const { return m_id; }
    QString fileId() const { return m_fileId; }
    QString pathName() const { return m_pathName; }
    int nodeType() const { return m_nodeType; }

private:
    const quint64 m_id;
    const QString m_fileId;
    const QString m_pathName;
    const int m_nodeType;
};

typedef QSharedPointer<SearchResult> SearchResultPtr;
