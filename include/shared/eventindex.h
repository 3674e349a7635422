#pragma once

#include "shared/basenode.h"
#include "shared/texthash.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <memory>

class IZandorDevice;
class IEventMatchKey;

namespace Nortavex
{

class EventNode;
class FileNode;

// The event nodes of each open file, arranged so that an event finds the nodes it may match
// without walking the tree. Nodes compared by plain equality are found by device and event text
// in one table per file, each text's nodes together with the any-device nodes of the same text,
// in tree order; regular expressions and inverted matches are offered for every event of their
// device. Each file's part is rebuilt when the file's revision moves on, so every change of the
// tree (load, add, update, move, remove, unload) is seen before the next event, and the node
// pointers it hands out are those of the current tree.
class EventIndex
{
public:
    // How the raising device compares event texts.
    struct Matching {
        enum Kind {
            // By plain equality (or no device is loaded): a node with another text cannot match.
            Plain,
            // By equality of the device's keys of the texts (IEventMatchKey).
            Keyed,
            // Its own way: every node of the device is offered.
            Own
        };
        Kind kind = Plain;
        const IEventMatchKey* key = nullptr;
        // Names the device object the key belongs to; another object gets another number.
        quint64 serial = 0;
    };

    EventIndex();
    ~EventIndex();
    EventIndex(const EventIndex&) = delete;
    EventIndex& operator=(const EventIndex&) = delete;

    // The event nodes that may match an event of `device` with `text`, in the order a walk of
    // the tree would meet them. Enabled flags and the remaining conditions are left to the caller.
    void candidates(const BaseNodePtr& root, qint64 device, const QString& text, const Matching& matching,
        QVector<EventNode*>& out)
    {
        candidates(root, device, text, textHash(text), matching, out);
    }
    // The same with the text's textHash(), where the caller has it already.
    void candidates(const BaseNodePtr& root, qint64 device, const QString& text, uint hash,
        const Matching& matching, QVector<EventNode*>& out);
    // `plainDevice` false: the device compares its own way.
    void candidates(const BaseNodePtr& root, qint64 device, const QString& text, bool plainDevice,
        QVector<EventNode*>& out)
    {
        Matching matching;
        matching.kind = plainDevice ? Matching::Plain : Matching::Own;
        candidates(root, device, text, matching, out);
    }
    void clear();

    // Whether `device` declared that it compares event texts by plain equality (see
    // IPlainEventMatch); null counts as plain, as texts are then compared as they are.
    static bool declaresPlainMatching(IZandorDevice* device);
    // How `device` compares: plain, by a key it offers (IEventMatchKey), or its own way.
    static Matching matchingOf(IZandorDevice* device, quint64 serial);

    struct Entry {
        EventNode* node;
        int position; // pre-order position inside the file
    };
    // Runs of entries in tree order, found by (device, text): a compact array of hashes probed
    // first (most of it stays in the cache), then the one text it names, compared; mostly one
    // text compare per file and event.
    class TextTable
    {
    public:
        void clear();
        // Room for `count` texts; the table never grows past it.
        void reserve(int count);
        void insert(uint hash, qint64 device, const QString& text, int begin, int count);
        // The run of (device, text) as begin and count, or null.
        const QPair<int, int>* find(uint hash, qint64 device, const QString& text) const;
        bool isEmpty() const { return m_texts.isEmpty(); }

    private:
        struct Text {
            qint64 device;
            QString text;
            QPair<int, int> run; // begin and count in the file's run list
        };
        // Per slot the hash and 1 + the index of its text; 0: empty.
        QVector<QPair<uint, int>> m_slots;
        QVector<Text> m_texts;
    };

private:
    struct KeyedIndex {
        quint64 serial = 0;
        TextTable table;
        QVector<Entry> runs;
    };
    struct FileIndex {
        quint64 revision = 0;
        TextTable texts;
        QVector<Entry> runs;
        // Nodes whose text alone does not decide the match, in tree order, by device; for a
        // device other than 0 merged with those of device 0. Only devices with such nodes.
        QHash<qint64, QVector<Entry>> scans;
        // Every node of a device in tree order, made for the first event of a device that
        // matches its own way or by key.
        QHash<qint64, QVector<Entry>> everyNode;
        bool anyDeviceTexts = false;
        bool anyScan = false;
        // Built on the first event of a keyed device, per device.
        QHash<qint64, KeyedIndex> keyed;
    };

    static void rebuild(FileIndex& index, const FileNode* file);
    static void buildKeyed(
        KeyedIndex& keyed, FileIndex& index, const FileNode* file, qint64 device, const Matching& matching);
    static const QVector<Entry>& everyNodeOf(FileIndex& index, const FileNode* file, qint64 device);
    void refreshOpen(const QList<BaseNodePtr>& files);
    // Appends one run of entries already in tree order, merging it with what is there.
    void gather(const Entry* begin, const Entry* end);

    // The answer to the last question while no file changed: a stream of one kind of event asks
    // the same again and again. Kept once a question comes twice in a row, so that events that
    // change from one to the next do not pay for keeping it.
    struct Last {
        bool valid = false;
        uint hash = 0;
        qint64 device = 0;
        Matching::Kind kind = Matching::Plain;
        quint64 serial = 0;
        QString text;
        QVector<EventNode*> nodes;
    };
    // The rest of the last answer's key, once the caller has found it valid and of the same hash:
    // that part is compared inline, as most events of a stream that changes miss it.
    bool lastHolds(qint64 device, const QString& text, const Matching& matching) const;

    QHash<const FileNode*, std::shared_ptr<FileIndex>> m_files;
    Last m_last;
    // The question before this one, by its hash.
    uint m_previousHash = 0;
    qint64 m_previousDevice = 0;
    // The root's children as last seen, with their parts (null for a child that is no file).
    QVector<QPair<const BaseNode*, FileIndex*>> m_open;
    QVector<Entry> m_found;
};

} // namespace Nortavex
