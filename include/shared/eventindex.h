#pragma once

#include "shared/basenode.h"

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
        QVector<EventNode*>& out);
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
    // Runs of entries in tree order, found by (device, text) with the text's hash kept: one
    // probe and, mostly, one text compare per file and event.
    class TextTable
    {
    public:
        void clear();
        // Room for `count` texts; the table never grows past it.
        void reserve(int count);
        void insert(uint hash, qint64 device, const QString& text, int begin, int count);
        // The run of (device, text), or null.
        const QPair<int, int>* find(uint hash, qint64 device, const QString& text) const;
        bool isEmpty() const { return m_used == 0; }

    private:
        struct Slot {
            uint hash = 0;
            qint64 device = 0;
            QString text;
            QPair<int, int> run { 0, 0 }; // begin and count in the file's run list; count 0: empty
        };
        QVector<Slot> m_slots;
        int m_used = 0;
    };

private:
    struct DeviceLists {
        // Nodes whose text alone does not decide the match, in tree order; for a device other
        // than 0 merged with those of device 0.
        QVector<Entry> scan;
        // Every node of the device in tree order, for a device that matches its own way.
        QVector<Entry> all;
    };
    struct KeyedIndex {
        quint64 serial = 0;
        TextTable table;
        QVector<Entry> runs;
    };
    struct FileIndex {
        quint64 revision = 0;
        TextTable texts;
        QVector<Entry> runs;
        // device (0 = any) -> its lists
        QHash<qint64, DeviceLists> devices;
        bool anyDeviceTexts = false;
        bool anyScan = false;
        // Built on the first event of a keyed device, per device.
        QHash<qint64, KeyedIndex> keyed;
    };

    static void rebuild(FileIndex& index, const FileNode* file);
    static void buildKeyed(
        KeyedIndex& keyed, const FileIndex& index, qint64 device, const Matching& matching);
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
    bool lastHolds(uint hash, qint64 device, const QString& text, const Matching& matching) const;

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
