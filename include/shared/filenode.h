#pragma once

#include "shared/basenode.h"

namespace Nortavex
{

// The root of one .zdl file: its file id (braced UUID text), the path it was read from or
// written to, and the highest node id ever handed out in it, so that ids are never reused.
class FileNode : public BaseNode
{
    Q_OBJECT
    Q_PROPERTY(QString fileId READ fileId WRITE setFileId)
    Q_PROPERTY(QString filename READ filename WRITE setFilename)
    Q_PROPERTY(quint64 lastId READ lastId WRITE setLastId)
public:
    explicit FileNode(QObject* parent = nullptr);

    int nodeType() const override { return FileNodeType; }
    QString fileId() const override { return m_fileId; }
    QString filename() const { return m_filename; }
    quint64 lastId() const { return m_lastId; }

    // Ids stay below 2^31 so that every caller that narrows them to int or a Lua number keeps
    // them exact.
    static constexpr quint64 MaxNodeId = 0x7fffffff;

    // The next unused node id of this file, or 0 when the file has used them all up.
    quint64 allocateId();
    // Raises the id counter to the highest id found in the file's nodes.
    void updateLastId();

    // Changes whenever a node is added to, moved in or taken out of the file, a node's id
    // changes or an event node's match fields change; unique across all files, so that an
    // index built from a file can tell whether it is still current.
    quint64 revision() const { return m_revision; }
    void revise();

public slots:
    void setFileId(const QString& fileId);
    void setFilename(const QString& filename);
    void setLastId(quint64 lastId);

protected:
    void copyContent(const BaseNode& other) override;

private:
    QString m_fileId;
    QString m_filename;
    quint64 m_lastId = 0;
    quint64 m_revision;
};

typedef QSharedPointer<FileNode> FileNodePtr;

} // namespace Nortavex
