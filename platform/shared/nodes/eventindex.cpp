#include "shared/eventindex.h"

#include "shared/eventnode.h"
#include "shared/filenode.h"
#include "shared/texthash.h"
#include "zandor/ieventmatchkey.h"
#include "zandor/iplaineventmatch.h"
#include "zandor/izandordevice.h"

#include <QMetaClassInfo>
#include <QMetaObject>
#include <algorithm>
#include <vector>

namespace Nortavex
{

namespace
{

    // Nodes whose text alone does not decide the match are offered for every event of their device.
    bool needsScan(const EventNode& node)
    {
        return node.useRegExp() || node.invert();
    }

    // One hash of the text serves every file; the device is mixed in per table.
    uint slotHash(uint textHash, qint64 device)
    {
        const quint64 d = quint64(device);
        return textHash ^ (uint(d) * 0x9E3779B1u) ^ uint(d >> 32);
    }

    bool byPosition(const EventIndex::Entry& a, const EventIndex::Entry& b)
    {
        return a.position < b.position;
    }

    void appendNodes(const EventIndex::Entry* begin, const EventIndex::Entry* end, QVector<EventNode*>& out)
    {
        for (const EventIndex::Entry* e = begin; e != end; ++e)
            out.append(e->node);
    }

} // namespace

// ---- text table -----------------------------------------------------------------------------

void EventIndex::TextTable::clear()
{
    m_slots.clear();
    m_texts.clear();
}

void EventIndex::TextTable::reserve(int count)
{
    clear();
    if (count <= 0)
        return;
    // At most half full: a miss ends at an empty slot after a probe or two.
    int size = 4;
    while (size < 2 * count)
        size *= 2;
    m_slots.fill(qMakePair(0u, 0), size);
    m_texts.reserve(count);
}

void EventIndex::TextTable::insert(uint hash, qint64 device, const QString& text, int begin, int count)
{
    Q_ASSERT(m_texts.size() < m_texts.capacity() || m_slots.size() > 2 * m_texts.size());
    const int mask = m_slots.size() - 1;
    int i = int((hash * 0x9E3779B1u) >> 7) & mask;
    while (m_slots.at(i).second != 0)
        i = (i + 1) & mask;
    m_texts.append(Text { device, text, qMakePair(begin, count) });
    m_slots[i] = qMakePair(hash, m_texts.size());
}

const QPair<int, int>* EventIndex::TextTable::find(uint hash, qint64 device, const QString& text) const
{
    if (m_texts.isEmpty())
        return nullptr;
    const int mask = m_slots.size() - 1;
    const QPair<uint, int>* table = m_slots.constData();
    for (int i = int((hash * 0x9E3779B1u) >> 7) & mask;; i = (i + 1) & mask) {
        const QPair<uint, int>& slot = table[i];
        if (slot.second == 0)
            return nullptr;
        if (slot.first == hash) {
            const Text& t = m_texts.at(slot.second - 1);
            if (t.device == device && sameText(t.text, text))
                return &t.run;
        }
    }
}

// ---- devices --------------------------------------------------------------------------------

bool EventIndex::declaresPlainMatching(IZandorDevice* device)
{
    if (!device)
        return true;
    const QMetaObject* meta = device->metaObject();
    const int info = meta->indexOfClassInfo(IPlainEventMatch::interfaceId);
    if (info >= 0 && qstrcmp(meta->classInfo(info).value(), "true") == 0)
        return true;
    auto* plain = static_cast<IPlainEventMatch*>(
        device->queryInterface(QString::fromLatin1(IPlainEventMatch::interfaceId), nullptr));
    const bool yes = plain && plain->plainEventMatch();
    if (plain)
        device->deref();
    return yes;
}

EventIndex::Matching EventIndex::matchingOf(IZandorDevice* device, quint64 serial)
{
    Matching matching;
    matching.serial = serial;
    if (declaresPlainMatching(device))
        return matching;
    auto* key = static_cast<IEventMatchKey*>(
        device->queryInterface(QString::fromLatin1(IEventMatchKey::interfaceId), nullptr));
    if (key) {
        // The interface lives as long as the device object; the caller forgets both together.
        device->deref();
        matching.kind = Matching::Keyed;
        matching.key = key;
    } else {
        matching.kind = Matching::Own;
    }
    return matching;
}

// ---- building -------------------------------------------------------------------------------

namespace
{

    // Pre-order, children left to right: the order in which the engine's walk met the event
    // nodes, with each node's position in it.
    template <typename Visit> void forEachEvent(const FileNode* file, Visit visit)
    {
        int position = 0;
        QVector<BaseNode*> pending { const_cast<FileNode*>(file) };
        while (!pending.isEmpty()) {
            BaseNode* node = pending.takeLast();
            const int here = position++;
            const int kind = node->nodeType();
            if (kind == BaseNode::EventNodeType) {
                visit(static_cast<EventNode*>(node), here);
                continue;
            }
            // Commands hold no triggers; the walk never looked inside them.
            if (kind == BaseNode::CommandNodeType)
                continue;
            const QList<BaseNodePtr>& children = node->childList();
            for (int i = children.size() - 1; i >= 0; --i)
                pending.append(children.at(i).data());
        }
    }

} // namespace

EventIndex::EventIndex() = default;
EventIndex::~EventIndex() = default;

void EventIndex::clear()
{
    m_files.clear();
    m_open.clear();
    m_last = Last();
}

void EventIndex::rebuild(FileIndex& index, const FileNode* file)
{
    index.scans.clear();
    index.everyNode.clear();
    index.keyed.clear();
    index.texts.clear();
    index.runs.clear();
    index.anyDeviceTexts = false;
    index.anyScan = false;
    index.revision = file->revision();

    struct Item {
        uint hash;
        qint64 device;
        const QString* text;
        Entry entry;
    };
    std::vector<Item> items;
    auto sameGroup = [](const Item& a, const Item& b) {
        return a.hash == b.hash && a.device == b.device && sameText(*a.text, *b.text);
    };
    forEachEvent(file, [&](EventNode* event, int here) {
        const Entry entry { event, here };
        if (needsScan(*event)) {
            index.scans[event->device()].append(entry);
            index.anyScan = true;
        } else {
            items.push_back(
                Item { textHash(event->eventString()), event->device(), &event->eventString(), entry });
        }
    });

    // Any-device texts first, so that each device's run of a text can take theirs in; within a
    // text, tree order.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if ((a.device != 0) != (b.device != 0))
            return a.device == 0;
        if (a.hash != b.hash)
            return a.hash < b.hash;
        if (a.device != b.device)
            return a.device < b.device;
        if (*a.text != *b.text)
            return *a.text < *b.text;
        return a.entry.position < b.entry.position;
    });
    int groups = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == 0 || !sameGroup(items[i], items[i - 1]))
            ++groups;
    }
    index.texts.reserve(groups);
    index.runs.reserve(int(items.size()));
    QVector<Entry> own;
    QVector<Entry> merged;
    for (size_t i = 0; i < items.size();) {
        size_t j = i;
        own.clear();
        while (j < items.size() && sameGroup(items[j], items[i]))
            own.append(items[j++].entry);
        const qint64 device = items[i].device;
        const QString& text = *items[i].text;
        const QPair<int, int>* any
            = device != 0 ? index.texts.find(slotHash(items[i].hash, 0), 0, text) : nullptr;
        const int begin = index.runs.size();
        if (any) {
            merged.resize(own.size() + any->second);
            const Entry* anyBegin = index.runs.constData() + any->first;
            std::merge(own.constBegin(), own.constEnd(), anyBegin, anyBegin + any->second, merged.begin(),
                byPosition);
            index.runs += merged;
        } else {
            index.runs += own;
        }
        index.texts.insert(slotHash(items[i].hash, device), device, text, begin, index.runs.size() - begin);
        if (device == 0)
            index.anyDeviceTexts = true;
        i = j;
    }
    index.runs.squeeze();

    const QVector<Entry> anyScan = index.scans.value(0);
    for (auto it = index.scans.begin(); it != index.scans.end(); ++it) {
        QVector<Entry>& scan = it.value();
        if (it.key() != 0 && !anyScan.isEmpty()) {
            QVector<Entry> both(scan.size() + anyScan.size());
            std::merge(scan.constBegin(), scan.constEnd(), anyScan.constBegin(), anyScan.constEnd(),
                both.begin(), byPosition);
            scan = both;
        }
        scan.squeeze();
    }
}

const QVector<EventIndex::Entry>& EventIndex::everyNodeOf(
    FileIndex& index, const FileNode* file, qint64 device)
{
    auto it = index.everyNode.find(device);
    if (it != index.everyNode.end())
        return it.value();
    QVector<Entry> nodes;
    forEachEvent(file, [&](EventNode* event, int here) {
        if (event->device() == device)
            nodes.append(Entry { event, here });
    });
    nodes.squeeze();
    return index.everyNode.insert(device, nodes).value();
}

void EventIndex::buildKeyed(
    KeyedIndex& keyed, FileIndex& index, const FileNode* file, qint64 device, const Matching& matching)
{
    keyed.serial = matching.serial;
    keyed.table.clear();
    keyed.runs.clear();
    const QVector<Entry> own = everyNodeOf(index, file, device);
    const QVector<Entry> any = device != 0 ? everyNodeOf(index, file, 0) : QVector<Entry>();
    QVector<Entry> both(own.size() + any.size());
    std::merge(own.constBegin(), own.constEnd(), any.constBegin(), any.constEnd(), both.begin(), byPosition);
    // Each node's text is keyed once; the values of one key stay in tree order.
    QHash<QString, QVector<Entry>> byKey;
    QVector<QString> order;
    for (const Entry& entry : qAsConst(both)) {
        if (needsScan(*entry.node))
            continue;
        const QString key = matching.key->eventMatchKey(entry.node->eventString());
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            it = byKey.insert(key, QVector<Entry>());
            order.append(key);
        }
        it->append(entry);
    }
    keyed.table.reserve(order.size());
    for (const QString& key : qAsConst(order)) {
        const QVector<Entry>& run = byKey[key];
        keyed.table.insert(slotHash(textHash(key), 0), 0, key, keyed.runs.size(), run.size());
        keyed.runs += run;
    }
    keyed.runs.squeeze();
}

void EventIndex::refreshOpen(const QList<BaseNodePtr>& files)
{
    // Closed files' parts go with the list of open files they are no longer part of.
    QHash<const FileNode*, std::shared_ptr<FileIndex>> kept;
    m_open.resize(files.size());
    for (int i = 0; i < files.size(); ++i) {
        const BaseNode* child = files.at(i).data();
        FileIndex* part = nullptr;
        if (child->nodeType() == BaseNode::FileNodeType) {
            auto* file = static_cast<const FileNode*>(child);
            std::shared_ptr<FileIndex>& slot = kept[file];
            if (!slot) {
                slot = m_files.value(file);
                if (!slot)
                    slot = std::make_shared<FileIndex>();
            }
            part = slot.get();
        }
        m_open[i] = qMakePair(child, part);
    }
    m_files.swap(kept);
}

void EventIndex::gather(const Entry* begin, const Entry* end)
{
    if (begin == end)
        return;
    const int mid = m_found.size();
    m_found.reserve(mid + int(end - begin));
    for (const Entry* e = begin; e != end; ++e)
        m_found.append(*e);
    // Runs are each in tree order; only a run that interleaves with the ones before is merged.
    if (mid > 0 && m_found.at(mid - 1).position > m_found.at(mid).position)
        std::inplace_merge(m_found.begin(), m_found.begin() + mid, m_found.end(), byPosition);
}

// ---- questions ------------------------------------------------------------------------------

void EventIndex::candidates(const BaseNodePtr& root, qint64 device, const QString& text, uint textHashed,
    const Matching& matching, QVector<EventNode*>& out)
{
    out.clear();
    if (!root)
        return;
    const QList<BaseNodePtr>& files = root->childList();
    bool same = m_open.size() == files.size();
    for (int i = 0; same && i < files.size(); ++i)
        same = m_open.at(i).first == files.at(i).data()
            && (m_open.at(i).second != nullptr) == (files.at(i)->storedNodeType() == BaseNode::FileNodeType);
    if (!same) {
        refreshOpen(files);
        m_last.valid = false;
    }
    const bool keyed = matching.kind == Matching::Keyed && matching.key;
    const bool own = matching.kind == Matching::Own || (matching.kind == Matching::Keyed && !matching.key);
    // The event's text is hashed once for every file (a keyed device's key is made only when
    // the text is not that of the last answer).
    if (m_last.valid && m_last.hash == textHashed && lastHolds(device, text, matching)) {
        // Copied, not shared: both vectors keep their own storage from one event to the next.
        for (EventNode* node : qAsConst(m_last.nodes))
            out.append(node);
        return;
    }
    const bool again = textHashed == m_previousHash && device == m_previousDevice;
    m_previousHash = textHashed;
    m_previousDevice = device;
    QString key;
    if (keyed)
        key = matching.key->eventMatchKey(text);
    const uint hash = keyed ? textHash(key) : textHashed;

    for (const auto& open : qAsConst(m_open)) {
        FileIndex* index = open.second;
        if (!index)
            continue;
        const auto* file = static_cast<const FileNode*>(open.first);
        if (index->revision != file->revision())
            rebuild(*index, file);

        if (own) {
            // Every node of the device is a candidate, and every any-device node.
            m_found.clear();
            const QVector<Entry>& ownList = everyNodeOf(*index, file, device);
            gather(ownList.constBegin(), ownList.constEnd());
            if (device != 0) {
                const QVector<Entry>& anyList = everyNodeOf(*index, file, 0);
                gather(anyList.constBegin(), anyList.constEnd());
            }
            for (const Entry& e : qAsConst(m_found))
                out.append(e.node);
            continue;
        }

        const Entry* run = nullptr;
        int runSize = 0;
        if (keyed) {
            KeyedIndex& part = index->keyed[device];
            if (part.serial != matching.serial || matching.serial == 0)
                buildKeyed(part, *index, file, device, matching);
            if (const QPair<int, int>* found = part.table.find(slotHash(hash, 0), 0, key)) {
                run = part.runs.constData() + found->first;
                runSize = found->second;
            }
        } else {
            const QPair<int, int>* found = index->texts.find(slotHash(hash, device), device, text);
            if (!found && device != 0 && index->anyDeviceTexts)
                found = index->texts.find(slotHash(hash, 0), 0, text);
            if (found) {
                run = index->runs.constData() + found->first;
                runSize = found->second;
            }
        }
        const QVector<Entry>* scan = nullptr;
        if (index->anyScan) {
            auto lists = index->scans.constFind(device);
            if (lists == index->scans.constEnd() && device != 0)
                lists = index->scans.constFind(0);
            if (lists != index->scans.constEnd() && !lists->isEmpty())
                scan = &lists.value();
        }
        if (!scan) {
            appendNodes(run, run + runSize, out);
        } else if (runSize == 0) {
            appendNodes(scan->constBegin(), scan->constEnd(), out);
        } else {
            // Two runs in tree order, merged.
            const Entry* a = run;
            const Entry* aEnd = run + runSize;
            const Entry* b = scan->constBegin();
            const Entry* bEnd = scan->constEnd();
            while (a != aEnd || b != bEnd) {
                if (b == bEnd || (a != aEnd && a->position < b->position))
                    out.append((a++)->node);
                else
                    out.append((b++)->node);
            }
        }
    }
    if (!again)
        return;
    m_last.hash = textHashed;
    m_last.device = device;
    m_last.kind = matching.kind;
    m_last.serial = matching.serial;
    m_last.text = text;
    m_last.nodes.clear();
    for (EventNode* node : qAsConst(out))
        m_last.nodes.append(node);
    m_last.valid = true;
}

bool EventIndex::lastHolds(qint64 device, const QString& text, const Matching& matching) const
{
    if (m_last.device != device || m_last.kind != matching.kind || m_last.serial != matching.serial
        || !sameText(m_last.text, text))
        return false;
    // A file changed since: its part is rebuilt on the way.
    for (const auto& open : m_open) {
        if (open.second && open.second->revision != static_cast<const FileNode*>(open.first)->revision())
            return false;
    }
    return true;
}

} // namespace Nortavex
