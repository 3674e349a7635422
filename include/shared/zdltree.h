#pragma once

#include "shared/basenode.h"
#include "shared/filenode.h"
#include "shared/zdlfilecodec.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>

class QDataStream;
class QIODevice;

namespace Nortavex
{

// The node tree: an invisible root (kind 0) whose children are the open files, and the
// containment rules. Node records (NodeRecordCodec) and .zdl files (ZdlFileCodec) are read and
// written through it, so that every caller gets the same checks and log lines.
class ZDLTree : public QObject
{
    Q_OBJECT
public:
    enum AttachMode { Into = 1, Before = 2, After = 3 };
    Q_ENUM(AttachMode)

    // Current .zdl format version; files of a later version are refused.
    static constexpr int FileFormatVersion = ZdlFileCodec::FormatVersion;

    explicit ZDLTree(QObject* parent = nullptr);
    ~ZDLTree() override;

    // Made with the tree and never replaced.
    const BaseNodePtr& root() const { return m_root; }
    QList<FileNodePtr> files() const;
    FileNodePtr file(const QString& fileId) const;
    // Adds a file under the root; refuses null, an empty file id and a file id already open.
    bool addFile(FileNodePtr file);
    bool removeFile(const QString& fileId);
    // The next unused node id of the file, or 0 when there is no such file or it ran out.
    quint64 nextId(const QString& fileId);
    // Gives every node of `subtree` a new id of `file`; false when the ids ran out.
    static bool assignNewIds(FileNodePtr file, BaseNodePtr subtree);

    // Files with changes not yet written; unSavedChanged reports when "any" flips.
    void setUnSaved(const QString& fileId, bool unSaved);
    bool isUnSaved(const QString& fileId) const { return m_unSaved.contains(fileId); }
    bool unSaved() const { return !m_unSaved.isEmpty(); }

    // By a per-file table of ids, rebuilt when the file changed since the last look-up; with an id
    // twice in a file, the first in tree order.
    BaseNodePtr find(const QString& fileId, quint64 id) const;
    // The node whose address is `internalPointer`, when it is in this tree.
    BaseNodePtr lookup(void* internalPointer) const;
    // Offers `start` and its descendants in tree order (an empty start: every file and its
    // nodes) until the visitor answers false.
    void visit(std::function<bool(BaseNodePtr)> visitor, BaseNodePtr start = BaseNodePtr()) const;
    static QString getFileId(BaseNodePtr node);
    // Whether `fileId` is exactly "{" + UUID + "}": the one check for every file id that comes
    // from outside, before it names a file or is stored.
    static bool validFileId(const QString& fileId);
    // Nodes of every open file, the file nodes included.
    quint64 nodeCount() const;
    // The names from the file down to the node, joined by "/".
    QString pathName(BaseNodePtr node) const;

    // Whether a node of `kind` may be attached to `target` with `mode`. "Into" a target that
    // cannot hold the kind but whose parent can becomes "after" the target.
    static bool allowed(AttachMode& mode, BaseNodePtr target, int kind);
    // Whether a node of `kind` may go into `node` or beside it.
    static bool allowedAsChildOrSibling(BaseNodePtr node, int kind);
    // Whether a node of `parentKind` may hold a node of `childKind`.
    static bool mayContain(int parentKind, int childKind);

    // One self-delimiting node record; records can be read back one after the other.
    static void serialize(QDataStream& stream, BaseNodePtr node, bool withChildren);
    // Null when the bytes are not a whole valid record; the rest of the data is then dropped,
    // as a broken record gives no place to resume from.
    static BaseNodePtr deserialize(QDataStream& stream);
    // The same, refusing a record of more than `maxNodes` nodes before any of them is made
    // (`overNodes` then tells why).
    static BaseNodePtr deserialize(QDataStream& stream, quint64 maxNodes, bool* overNodes);

    // Reads a .zdl file and adds it to this tree; null (with the reason in `why`) when malformed,
    // of an unknown version, over a limit, or when its file id is already open.
    BaseNodePtr open(
        QIODevice& file, const QString& path, const ZdlLimits& limits = ZdlLimits(), QString* why = nullptr);
    // Writes one file's tree as a .zdl document.
    static bool write(QIODevice& device, BaseNodePtr fileNode);
    // Writes it to `path` atomically, readable by the owner only; refused (with the reason in
    // `why`, the file on disk untouched) when it could not be read back under `limits`.
    static bool save(const QString& path, BaseNodePtr fileNode, const ZdlLimits& limits = ZdlLimits(),
        QString* why = nullptr);

signals:
    void unSavedChanged(bool unSaved);

private:
    struct IdTable {
        quint64 revision = 0;
        QHash<quint64, BaseNode*> nodes;
        quint64 count = 0;
    };
    // The file's table, rebuilt when the file changed since it was made.
    IdTable& table(const FileNodePtr& file) const;

    BaseNodePtr m_root;
    QSet<QString> m_unSaved;
    mutable QHash<const FileNode*, IdTable> m_ids;
};

} // namespace Nortavex
