// The event index against a walk of the tree: for every device and text, and for each way a
// device compares texts (plainly, by a key of its own, its own way), the index offers exactly the
// event nodes a pre-order walk of the open files finds, in that order, while seeded edits change
// the tree between questions asked once, twice in a row and in turn.
// ZANDOR_FAULT_SEEDS=N runs N seeds instead of the fixed ones.

#include "shared/basenode.h"
#include "shared/eventindex.h"
#include "shared/eventnode.h"
#include "shared/filenode.h"
#include "shared/zdltree.h"
#include "zandor/ieventmatchkey.h"

#include <QRandomGenerator>
#include <QUuid>
#include <QtTest>

using namespace Nortavex;

namespace
{

// Folds case code point by code point; the texts below are all in the basic plane.
class FoldingKey : public IEventMatchKey
{
public:
    QString eventMatchKey(const QString& text) const override { return text.toCaseFolded(); }
};

// Keeps only the first letter: a coarser key, so that one text's nodes differ from the fold's.
class FirstLetterKey : public IEventMatchKey
{
public:
    QString eventMatchKey(const QString& text) const override { return text.left(1); }
};

const QStringList& texts()
{
    static const QStringList list { QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("ab"),
        QStringLiteral("b"), QStringLiteral("Ab"), QString() };
    return list;
}

struct Question {
    qint64 device;
    QString text;
    EventIndex::Matching matching;
};

void walk(const BaseNode* node, QVector<EventNode*>& out)
{
    for (const BaseNodePtr& child : node->childList()) {
        if (child->nodeType() == BaseNode::EventNodeType)
            out.append(static_cast<EventNode*>(child.data()));
        else if (child->nodeType() != BaseNode::CommandNodeType)
            walk(child.data(), out);
    }
}

QVector<EventNode*> expected(const ZDLTree& tree, const Question& q)
{
    QVector<EventNode*> all;
    walk(tree.root().data(), all);
    QVector<EventNode*> result;
    for (EventNode* e : qAsConst(all)) {
        if (e->device() != q.device && e->device() != 0)
            continue;
        bool text = true;
        if (!e->useRegExp() && !e->invert()) {
            switch (q.matching.kind) {
            case EventIndex::Matching::Plain:
                text = e->eventString() == q.text;
                break;
            case EventIndex::Matching::Keyed:
                text = q.matching.key->eventMatchKey(e->eventString())
                    == q.matching.key->eventMatchKey(q.text);
                break;
            case EventIndex::Matching::Own:
                break;
            }
        }
        if (text)
            result.append(e);
    }
    return result;
}

class World
{
public:
    explicit World(quint32 seed)
        : m_random(seed)
    {
        for (int i = 0; i < 2; ++i)
            addFile();
    }

    ZDLTree tree;

    void edit()
    {
        const int what = int(m_random.bounded(10));
        QVector<EventNode*> events;
        walk(tree.root().data(), events);
        if (what == 0 && tree.root()->childCount() < 4) {
            addFile();
        } else if (what == 1 && tree.root()->childCount() > 1) {
            const BaseNodePtr file
                = tree.root()->childList().at(int(m_random.bounded(tree.root()->childCount())));
            tree.removeFile(file.staticCast<FileNode>()->fileId());
        } else if (what <= 3 || events.isEmpty()) {
            const BaseNodePtr file
                = tree.root()->childList().at(int(m_random.bounded(tree.root()->childCount())));
            addNodes(file, 2);
        } else {
            EventNode* e = events.at(int(m_random.bounded(events.size())));
            switch (what) {
            case 4:
                e->setEventString(pickText());
                break;
            case 5:
                e->setDevice(pickDevice());
                break;
            case 6:
                e->setUseRegExp(!e->useRegExp());
                break;
            case 7:
                e->setInvert(!e->invert());
                break;
            default:
                e->detach();
                break;
            }
        }
    }

    Question question(const FoldingKey& fold, const FirstLetterKey& first)
    {
        Question q { pickDevice(), pickText(), EventIndex::Matching() };
        switch (m_random.bounded(4)) {
        case 0:
            q.matching.kind = EventIndex::Matching::Own;
            break;
        case 1:
            q.matching.kind = EventIndex::Matching::Keyed;
            q.matching.key = &fold;
            q.matching.serial = 1;
            break;
        case 2:
            q.matching.kind = EventIndex::Matching::Keyed;
            q.matching.key = &first;
            q.matching.serial = 2;
            break;
        default:
            break;
        }
        return q;
    }

    quint32 bounded(quint32 n) { return m_random.bounded(n); }

private:
    qint64 pickDevice() { return qint64(m_random.bounded(4)); }
    QString pickText() { return texts().at(int(m_random.bounded(texts().size()))); }

    void addFile()
    {
        auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
        file->setFileId(QUuid::createUuid().toString());
        addNodes(file, 6);
        tree.addFile(file);
    }

    // Macros with event nodes, some in groups, and a command holding an event node the walk
    // never looks into.
    void addNodes(const BaseNodePtr& file, int count)
    {
        for (int i = 0; i < count; ++i) {
            BaseNodePtr parent = file;
            if (m_random.bounded(3) == 0) {
                BaseNodePtr group = BaseNode::create(BaseNode::GroupNodeType);
                BaseNode::addChild(file, group);
                parent = group;
            }
            BaseNodePtr macro = BaseNode::create(BaseNode::MacroCommandNodeType);
            BaseNode::addChild(parent, macro);
            for (int n = int(m_random.bounded(3)) + 1; n > 0; --n) {
                auto event = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
                event->setEventString(pickText());
                event->setDevice(pickDevice());
                event->setUseRegExp(m_random.bounded(8) == 0);
                event->setInvert(m_random.bounded(8) == 0);
                BaseNode::addChild(macro, event);
            }
            BaseNodePtr command = BaseNode::create(BaseNode::CommandNodeType);
            BaseNode::addChild(macro, command);
            if (m_random.bounded(4) == 0) {
                auto hidden = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
                hidden->setEventString(pickText());
                BaseNode::addChild(command, hidden);
            }
        }
    }

    QRandomGenerator m_random;
};

QString describe(const Question& q)
{
    const char* kind = q.matching.kind == EventIndex::Matching::Plain ? "plain"
        : q.matching.kind == EventIndex::Matching::Own                ? "own"
                                                                      : "keyed";
    return QStringLiteral("device %1, text \"%2\", %3 (serial %4)")
        .arg(q.device)
        .arg(q.text)
        .arg(QLatin1String(kind))
        .arg(q.matching.serial);
}

} // namespace

class TstEventIndex : public QObject
{
    Q_OBJECT

private slots:
    void offersWhatTheWalkFinds_data()
    {
        QTest::addColumn<quint32>("seed");
        bool ok = false;
        const int seeds = qEnvironmentVariableIntValue("ZANDOR_FAULT_SEEDS", &ok);
        if (ok && seeds > 0) {
            for (int i = 0; i < seeds; ++i) {
                const quint32 seed = QRandomGenerator::global()->generate();
                QTest::addRow("seed %u", seed) << seed;
            }
            return;
        }
        for (quint32 seed : { 1u, 2u, 3u, 20261219u })
            QTest::addRow("seed %u", seed) << seed;
    }

    void offersWhatTheWalkFinds()
    {
        QFETCH(quint32, seed);
        World world(seed);
        EventIndex index;
        const FoldingKey fold;
        const FirstLetterKey first;
        QVector<EventNode*> got;
        Question previous = world.question(fold, first);
        for (int round = 0; round < 400; ++round) {
            if (world.bounded(3) == 0)
                world.edit();
            // The same question again, or two in turn, as streams of events ask them.
            Question q = world.bounded(3) == 0 ? previous : world.question(fold, first);
            for (int ask = 0; ask < 2; ++ask) {
                index.candidates(world.tree.root(), q.device, q.text, q.matching, got);
                const QVector<EventNode*> want = expected(world.tree, q);
                if (got != want)
                    QFAIL(qPrintable(QStringLiteral("seed %1, round %2: %3: %4 nodes offered, %5 expected")
                                         .arg(seed)
                                         .arg(round)
                                         .arg(describe(q))
                                         .arg(got.size())
                                         .arg(want.size())));
            }
            previous = q;
        }
    }

    // A key of another device object (another serial) is not mistaken for the last one's, and
    // an emptied tree offers nothing.
    void anotherKeyAndAnEmptyTree()
    {
        ZDLTree tree;
        auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
        file->setFileId(QUuid::createUuid().toString());
        BaseNodePtr macro = BaseNode::create(BaseNode::MacroCommandNodeType);
        BaseNode::addChild(file, macro);
        auto ab = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
        ab->setEventString(QStringLiteral("ab"));
        BaseNode::addChild(macro, ab);
        QVERIFY(tree.addFile(file));

        EventIndex index;
        const FoldingKey fold;
        const FirstLetterKey first;
        EventIndex::Matching matching;
        matching.kind = EventIndex::Matching::Keyed;
        QVector<EventNode*> got;
        for (int i = 0; i < 2; ++i) {
            matching.key = &first;
            matching.serial = 7;
            index.candidates(tree.root(), 1, QStringLiteral("AX"), matching, got);
            QCOMPARE(got, QVector<EventNode*>());
            index.candidates(tree.root(), 1, QStringLiteral("aX"), matching, got);
            QCOMPARE(got, QVector<EventNode*> { ab.data() });
            // The same text and device, another device object with another key.
            matching.key = &fold;
            matching.serial = 8;
            index.candidates(tree.root(), 1, QStringLiteral("aX"), matching, got);
            QCOMPARE(got, QVector<EventNode*>());
            index.candidates(tree.root(), 1, QStringLiteral("AB"), matching, got);
            QCOMPARE(got, QVector<EventNode*> { ab.data() });
        }
        QVERIFY(tree.removeFile(file->fileId()));
        index.candidates(tree.root(), 1, QStringLiteral("AB"), matching, got);
        QCOMPARE(got, QVector<EventNode*>());
    }
};

QTEST_MAIN(TstEventIndex)
#include "tst_eventindex.moc"
