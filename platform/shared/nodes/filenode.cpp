#include "shared/filenode.h"

#include <QDebug>

#include "enginelogging.h"
#include <atomic>

namespace Nortavex
{

namespace
{

    quint64 nextRevision()
    {
        static std::atomic<quint64> counter { 0 };
        return ++counter;
    }

} // namespace

FileNode::FileNode(QObject* parent)
    : BaseNode(FileNodeType, parent)
    , m_revision(nextRevision())
{
}

void FileNode::revise()
{
    m_revision = nextRevision();
}

void FileNode::setFileId(const QString& fileId)
{
    if (m_fileId == fileId)
        return;
    m_fileId = fileId;
    reportChange();
}

void FileNode::setFilename(const QString& filename)
{
    if (m_filename == filename)
        return;
    m_filename = filename;
    reportChange();
}

void FileNode::setLastId(quint64 lastId)
{
    if (m_lastId == lastId)
        return;
    m_lastId = lastId;
    reportChange();
}

quint64 FileNode::allocateId()
{
    if (m_lastId >= MaxNodeId) {
        qCDebug(lcEngine) << "FileNode::allocateId / no node ids left in file" << m_fileId;
        return 0;
    }
    return ++m_lastId; // the counter is bookkeeping, not content: no change report
}

void FileNode::updateLastId()
{
    quint64 highest = qMax(m_lastId, id());
    QList<BaseNodePtr> pending = childNodes();
    while (!pending.isEmpty()) {
        const BaseNodePtr n = pending.takeLast();
        highest = qMax(highest, n->id());
        pending.append(n->childNodes());
    }
    m_lastId = qMin(highest, MaxNodeId);
}

void FileNode::copyContent(const BaseNode& other)
{
    const auto& o = static_cast<const FileNode&>(other);
    m_fileId = o.m_fileId;
    m_filename = o.m_filename;
    m_lastId = o.m_lastId;
}

} // namespace Nortavex
