#pragma once

#include "shared/basenode.h"

#include <QHash>
#include <QMultiHash>
#include <QString>
#include <QVector>

class IZandorDevice;

namespace Nortavex
{

class EventNode;
class FileNode;

// The event nodes of each open file, arranged so that an event finds the nodes it may match
// without walking the tree. Each device's nodes (0: any device) are kept in tree order, and
// those compared by plain equality also by event text; regular expressions and inverted matches
// are offered for every event of their device. Each file's part is rebuilt when the file's
// revision moves on, so every change of the tree (load, add, update, move, remove, unload) is
// seen before the next event, and the node pointers it hands out are those of the current tree.
class EventIndex
{
public:
    // The event nodes that may match an event of `device` with `text`, in the order a walk of
    // the tree would meet them. `plainDevice`: the raising device compares event texts by plain
    // equality (or none is loaded), so a node with another text cannot match; otherwise every
    // node of the device is offered. Enabled flags and the remaining conditions are left to the
    // caller.
    void candidates(const BaseNodePtr& root, qint64 device, const QString& text, bool plainDevice,
        QVector<EventNode*>& out);
    void clear()
    {
        m_files.clear();
        m_last = Last();
    }

    // Whether `device` declared that it compares event texts by plain equality (see
    // IPlainEventMatch); null counts as plain, as texts are then compared as they are.
    static bool declaresPlainMatching(IZandorDevice* device);

private:
    struct Entry {
        EventNode* node;
        int position; // pre-order position inside the file
    };
    struct DeviceIndex {
        // Plain nodes by event text; the values of one text iterate in tree order.
        QMultiHash<QString, Entry> byText;
        // Nodes whose text alone does not decide the match, in tree order.
        QVector<Entry> scan;
        // Every node of the device in tree order, for a device that matches its own way.
        QVector<Entry> all;
    };
    struct FileIndex {
        quint64 revision = 0;
        // device (0 = any) -> its nodes
        QHash<qint64, DeviceIndex> devices;
    };

    const FileIndex& fileIndex(const FileNode* file);
    static void rebuild(FileIndex& index, const FileNode* file);
    void prune(const BaseNodePtr& root);
    // Appends one run of entries already in tree order, merging it with what is there.
    void gather(const Entry* begin, const Entry* end);

    QHash<const FileNode*, FileIndex> m_files;
    QVector<Entry> m_found;
    // The answer to the last question, with the revisions of the open files it was read from:
    // a stream of one kind of event asks the same again and again.
    struct Last {
        const BaseNode* root = nullptr;
        qint64 device = 0;
        QString text;
        bool plainDevice = true;
        QVector<QPair<const BaseNode*, quint64>> files;
        QVector<EventNode*> nodes;
        bool valid = false;
    };
    bool lastHolds(const BaseNodePtr& root, qint64 device, const QString& text, bool plainDevice) const;
    Last m_last;
};

} // namespace Nortavex
