#include "nodefixtures.h"

#include "shared/nodes.h"
#include "shared/streamhelpers.h"
#include "shared/zdlcommunications.h"

#include <QTest>
#include <random>

using namespace Nortavex;

namespace
{

// Raw record fields, to build records that our writer would never produce.
constexpr quint32 Magic = 0x5a4e5244;

QByteArray bytesOf(const std::function<void(QDataStream&)>& fill, bool header = true)
{
    QByteArray bytes;
    auto s = makeStream(bytes, QIODevice::WriteOnly);
    if (header)
        *s << Magic << quint8(1);
    fill(*s);
    return bytes;
}

void head(QDataStream& s, qint32 kind, quint64 id = 1)
{
    s << kind << id << QStringLiteral("n") << true << QString() << false;
}

QByteArray recordOf(const BaseNodePtr& node, bool withChildren = true)
{
    QByteArray bytes;
    auto s = makeStream(bytes, QIODevice::WriteOnly);
    ZDLTree::serialize(*s, node, withChildren);
    return bytes;
}

BaseNodePtr readOne(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    auto s = makeStream(copy, QIODevice::ReadOnly);
    return ZDLTree::deserialize(*s);
}

} // namespace

class tst_NodeRecords : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<int>("kind");
        for (int kind = BaseNode::FileNodeType; kind <= BaseNode::ConditionalNodeType; ++kind)
            QTest::addRow("kind %d", kind) << kind;
        QTest::newRow("whole tree") << 0;
    }

    void roundTrip()
    {
        QFETCH(int, kind);
        BaseNodePtr node;
        FileNodePtr file = kind ? NodeFixtures::fileWith(kind, &node) : NodeFixtures::fullTree();
        if (!kind)
            node = file;
        file->setFilename(QStringLiteral("/home/u/f.zdl"));
        BaseNodePtr read = readOne(recordOf(node));
        QVERIFY(read);
        QVERIFY(!read->parent());
        // The record carries no place: put the copy where the original is before comparing.
        if (BaseNodePtr p = node->parent()) {
            BaseNodePtr holder = p->clone(false);
            BaseNode::addChild(holder, read);
            BaseNodePtr keepFile = file->clone(false);
            if (holder->nodeType() != BaseNode::FileNodeType)
                BaseNode::addChild(keepFile, holder);
            QString where;
            QVERIFY2(NodeFixtures::sameTree(node, read, where), qPrintable(where));
        } else {
            QString where;
            QVERIFY2(NodeFixtures::sameTree(node, read, where), qPrintable(where));
        }
    }

    void withoutChildren()
    {
        FileNodePtr file = NodeFixtures::fullTree();
        BaseNodePtr read = readOne(recordOf(file, false));
        QVERIFY(read);
        QCOMPARE(read->childCount(), 0);
        QCOMPARE(read->fileId(), file->fileId());
    }

    void backToBack()
    {
        FileNodePtr file = NodeFixtures::fullTree();
        const QList<BaseNodePtr> nodes { file->childNodes().first(), file, NodeFixtures::makeNode(3, 40) };
        QByteArray bytes;
        for (const BaseNodePtr& n : nodes)
            bytes += recordOf(n, n != nodes.last());
        auto s = makeStream(bytes, QIODevice::ReadOnly);
        QList<BaseNodePtr> read;
        while (!s->atEnd())
            read.append(ZDLTree::deserialize(*s));
        QCOMPARE(read.size(), 3);
        QCOMPARE(read.at(0)->id(), quint64(1));
        QCOMPARE(read.at(1)->nodeType(), int(BaseNode::FileNodeType));
        QCOMPARE(read.at(2)->nodeType(), int(BaseNode::CommandNodeType));
        QCOMPARE(read.at(1)->childCount(), file->childCount());
    }

    void nothingForTheRoot()
    {
        ZDLTree tree;
        QVERIFY(recordOf(tree.root()).isEmpty());
        QVERIFY(recordOf(BaseNodePtr()).isEmpty());
    }

    void hostile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("wrong marker")
            << bytesOf([](QDataStream& s) { s << quint32(0xdeadbeef) << quint8(1); }, false);
        QTest::newRow("later version") << bytesOf([](QDataStream& s) { s << Magic << quint8(2); }, false);
        QTest::newRow("header only") << bytesOf([](QDataStream&) {});
        for (qint32 kind : { 0, 8, -1, 0x7fffffff })
            QTest::addRow("kind %d", kind) << bytesOf([kind](QDataStream& s) {
                head(s, kind);
                s << quint32(0);
            });
        QTest::newRow("huge child count") << bytesOf([](QDataStream& s) {
            head(s, BaseNode::GroupNodeType);
            s << quint32(0xffffffff);
        });
        QTest::newRow("children missing") << bytesOf([](QDataStream& s) {
            head(s, BaseNode::GroupNodeType);
            s << quint32(1000);
        });
        QTest::newRow("huge string length") << bytesOf([](QDataStream& s) {
            s << qint32(BaseNode::GroupNodeType) << quint64(1) << quint32(0xfffffffe) << quint32(0);
        });
        QTest::newRow("string longer than the data") << bytesOf([](QDataStream& s) {
            s << qint32(BaseNode::GroupNodeType) << quint64(1) << quint32(1000) << quint32(0);
        });
        QTest::newRow("odd string length") << bytesOf([](QDataStream& s) {
            s << qint32(BaseNode::GroupNodeType) << quint64(1) << quint32(3) << quint32(0) << quint32(0);
        });
        QTest::newRow("deep nesting") << bytesOf([](QDataStream& s) {
            for (int i = 0; i < 5000; ++i) {
                head(s, BaseNode::GroupNodeType, quint64(i));
                s << quint32(1);
            }
        });
        QTest::newRow("event in a group") << bytesOf([](QDataStream& s) {
            head(s, BaseNode::GroupNodeType);
            s << quint32(1);
            head(s, BaseNode::EventNodeType, 2);
            s << qint64(0) << QString() << false << qint32(0) << false << qint32(0) << quint32(0);
        });
        QTest::newRow("file in a group") << bytesOf([](QDataStream& s) {
            head(s, BaseNode::GroupNodeType);
            s << quint32(1);
            head(s, BaseNode::FileNodeType, 2);
            s << QUuid::createUuid().toString() << QString() << quint64(0) << quint32(0);
        });
        QTest::newRow("file id a path") << bytesOf([](QDataStream& s) {
            head(s, BaseNode::FileNodeType);
            s << QStringLiteral("../../x") << QString() << quint64(0) << quint32(0);
        });
        QTest::newRow("command cut in its target") << bytesOf([](QDataStream& s) {
            head(s, BaseNode::CommandNodeType);
            s << qint64(1) << qint64(2) << Action() << QStringLiteral("title");
        });
    }

    void hostile()
    {
        QFETCH(QByteArray, bytes);
        QByteArray copy = bytes;
        auto s = makeStream(copy, QIODevice::ReadOnly);
        QVERIFY(!ZDLTree::deserialize(*s));
        QVERIFY(s->atEnd()); // a reading loop ends here
    }

    void everyTruncationFails()
    {
        const QByteArray record = recordOf(NodeFixtures::fullTree());
        QVERIFY(readOne(record));
        for (int n = 0; n < record.size(); ++n) {
            if (readOne(record.left(n)))
                QFAIL(qPrintable(QStringLiteral("a record cut at %1 bytes was accepted").arg(n)));
        }
    }

    void randomBytes()
    {
        std::mt19937 rng(4242);
        const QByteArray record = recordOf(NodeFixtures::fullTree());
        for (int round = 0; round < 3000; ++round) {
            QByteArray bytes;
            if (round % 2) {
                bytes.resize(int(rng() % 300));
                for (char& c : bytes)
                    c = char(rng());
                QVERIFY(!readOne(bytes)); // no marker, no record
            } else {
                bytes = record;
                for (int f = 0; f < 4; ++f)
                    bytes[int(rng() % uint(bytes.size()))] = char(rng());
                readOne(bytes); // may or may not be a record; must not misbehave
            }
        }
    }

    void readingLoopEndsAfterABrokenRecord()
    {
        QByteArray bytes = recordOf(NodeFixtures::makeNode(2, 1))
            + QByteArray("\x5a\x4e\x52\x44\x01garbage", 12) + recordOf(NodeFixtures::makeNode(2, 2));
        auto s = makeStream(bytes, QIODevice::ReadOnly);
        int records = 0, rounds = 0;
        while (!s->atEnd() && rounds++ < 10) {
            if (ZDLTree::deserialize(*s))
                ++records;
        }
        QCOMPARE(records, 1);
        QCOMPARE(rounds, 2);
    }

    void failedStreamGivesNothing()
    {
        QByteArray bytes = recordOf(NodeFixtures::makeNode(2, 1));
        auto s = makeStream(bytes, QIODevice::ReadOnly);
        s->setStatus(QDataStream::ReadCorruptData);
        QVERIFY(!ZDLTree::deserialize(*s));
    }

    void actionTargetEventStreams()
    {
        Action action;
        NodeFixtures::fillAction(&action, 3);
        Target target;
        NodeFixtures::fillTarget(&target, 3);
        NodeState state;
        NodeFixtures::fillState(&state, 3);
        const Event event(
            QStringLiteral("Button 1"), -7, 4, { QStringLiteral("a"), QString(), QStringLiteral("\u00e9") });
        QByteArray bytes;
        {
            auto s = makeStream(bytes, QIODevice::WriteOnly);
            *s << action << target << state << event;
        }
        Action action2;
        Target target2;
        NodeState state2;
        Event event2;
        auto s = makeStream(bytes, QIODevice::ReadOnly);
        *s >> action2 >> target2 >> state2 >> event2;
        QCOMPARE(s->status(), QDataStream::Ok);
        QVERIFY(s->atEnd());
        QVERIFY(action2 == action);
        QVERIFY(target2 == target);
        QVERIFY(state2 == state);
        QVERIFY(event2 == event);

        // Cut short: nothing is changed and the stream says so.
        for (int n : { 0, 5, bytes.size() / 2 }) {
            QByteArray cut = bytes.left(n);
            auto c = makeStream(cut, QIODevice::ReadOnly);
            Action a;
            *c >> a;
            if (c->status() != QDataStream::Ok)
                QVERIFY(a == Action());
        }
    }

    void eventWithHugePayloadCount()
    {
        const QByteArray bytes = bytesOf(
            [](QDataStream& s) { s << qint64(1) << QStringLiteral("e") << qint32(1) << quint32(0xffffffff); },
            false);
        QByteArray copy = bytes;
        auto s = makeStream(copy, QIODevice::ReadOnly);
        Event e(QStringLiteral("kept"), 2);
        *s >> e;
        QVERIFY(s->status() != QDataStream::Ok);
        QCOMPARE(e.eventString(), QStringLiteral("kept"));
    }

    void recordsOverANodeLimitAreRefused_data()
    {
        QTest::addColumn<int>("nodes");
        QTest::addColumn<quint64>("limit");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("over");
        QTest::newRow("at the limit") << 50 << quint64(50) << false << true << false;
        QTest::newRow("one over it") << 51 << quint64(50) << false << false << true;
        QTest::newRow("far over it") << 5000 << quint64(50) << false << false << true;
        QTest::newRow("no node left") << 1 << quint64(0) << false << false << true;
        QTest::newRow("damaged within the limit") << 50 << quint64(50) << true << false << false;
        QTest::newRow("damaged after the limit") << 5000 << quint64(50) << true << false << true;
    }

    // Every node counts, at every depth; a damaged record is not reported as too large unless
    // the limit was passed before the damage.
    void recordsOverANodeLimitAreRefused()
    {
        QFETCH(int, nodes);
        QFETCH(quint64, limit);
        QFETCH(bool, damaged);
        QFETCH(bool, read);
        QFETCH(bool, over);
        BaseNodePtr root = BaseNode::create(BaseNode::GroupNodeType);
        BaseNodePtr parent = root;
        for (int i = 1; i < nodes; ++i) {
            BaseNodePtr group = BaseNode::create(BaseNode::GroupNodeType);
            BaseNode::addChild(parent, group);
            if (i % 50 == 0)
                parent = group;
        }
        QByteArray record;
        auto out = makeStream(record, QIODevice::WriteOnly);
        ZDLTree::serialize(*out, root, true);
        if (damaged)
            record.chop(1);
        auto in = makeStream(record, QIODevice::ReadOnly);
        bool overNodes = !over;
        const BaseNodePtr node = ZDLTree::deserialize(*in, limit, &overNodes);
        QCOMPARE(bool(node), read);
        QCOMPARE(overNodes, over);
        QCOMPARE(ZDLCommunications::readNodeRecord(record, limit, &overNodes).isNull(), !read);
        QCOMPARE(overNodes, over);
    }
};

QTEST_GUILESS_MAIN(tst_NodeRecords)
#include "tst_noderecords.moc"
