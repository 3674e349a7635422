#pragma once

#include "shared/basenode.h"

#include <QHash>
#include <QMultiHash>
#include <QString>
#include <QVector>

namespace Nortavex
{

class EventNode;
class FileNode;

// The event nodes of each open file, arranged so that an event finds the nodes it may match
// without walking the tree. Nodes compared by plain equality are kept by (device, event text);
// regular expressions and inverted matches are kept on a short list that is always offered.
// Each file's part is rebuilt when the file's revision moves on, so every change of the tree
// (load, add, update, move, remove, unload) is seen before the next event.
class EventIndex
{
public:
    // The event nodes that may match an event of `device` with `text`, in the order a walk of
    // the tree would meet them. `plainDevice`: the raising device compares event texts by plain
    // equality (or none is loaded), so a node with another text cannot match. Enabled flags and
    // the remaining conditions are left to the caller.
    void candidates(const BaseNodePtr& root, qint64 device, const QString& text, bool plainDevice,
        QVector<EventNode*>& out);
    void clear() { m_files.clear(); }

private:
    struct Entry {
        EventNode* node;
        int position; // pre-order position inside the file
    };
    struct FileIndex {
        quint64 revision = 0;
        // device (0 = any) -> event text -> nodes
        QHash<qint64, QMultiHash<QString, Entry>> exact;
        QVector<Entry> scan;
    };

    const FileIndex& fileIndex(const FileNode* file);
    static void rebuild(FileIndex& index, const FileNode* file);
    void prune(const BaseNodePtr& root);

    QHash<const FileNode*, FileIndex> m_files;
    QVector<Entry> m_found;
};

} // namespace Nortavex
