#include "nodefixtures.h"

#include "shared/nodes.h"
#include "shared/streamhelpers.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Nortavex;

namespace
{

// A target node of `kind`, placed under a parent of `parentKind` (-1: no parent).
BaseNodePtr placed(int kind, int parentKind, BaseNodePtr& keepParent)
{
    BaseNodePtr target = BaseNode::create(kind);
    if (parentKind >= 0) {
        keepParent = BaseNode::create(parentKind);
        BaseNode::addChild(keepParent, target);
    }
    return target;
}

QByteArray zdlOf(const FileNodePtr& file)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!ZDLTree::write(buffer, file))
        return QByteArray();
    return buffer.data();
}

BaseNodePtr openBytes(ZDLTree& tree, QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return tree.open(buffer, QStringLiteral("/tmp/test.zdl"));
}

const char* const FileId = "{6f1c3a52-7d0e-4b8e-9a3c-2b1d5e6f7a80}";

QByteArray doc(const QByteArray& inner, const QByteArray& version = "1")
{
    return "<?xml version=\"1.0\"?><zdl version=\"" + version + "\">" + inner + "</zdl>";
}

QByteArray fileNode(const QByteArray& inner, const QByteArray& attributes = QByteArray())
{
    return "<node kind=\"1\" id=\"0\" fileId=\"" + QByteArray(FileId) + "\"" + attributes + ">" + inner
        + "</node>";
}

} // namespace

class tst_ZDLTree : public QObject
{
    Q_OBJECT
private slots:
    void containment_data()
    {
        QTest::addColumn<int>("targetKind");
        QTest::addColumn<int>("parentKind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("modeAfter");
        const int into = ZDLTree::Into, before = ZDLTree::Before, after = ZDLTree::After;
        // What each kind may hold, straight into it.
        const QList<QPair<int, QList<int>>> table {
            { 0, { 1 } },
            { 1, { 2, 3, 5, 7 } },
            { 2, { 2, 3, 5, 7 } },
            { 5, { 3, 4, 5, 6, 7 } },
            { 6, { 4 } },
            { 7, { 3, 5, 7 } },
            { 3, {} },
            { 4, {} },
        };
        for (const auto& entry : table) {
            for (int kind = 1; kind <= 7; ++kind) {
                const bool ok = entry.second.contains(kind);
                QTest::addRow("into %d holds %d", entry.first, kind)
                    << entry.first << -1 << into << kind << ok << into;
            }
        }
        // Into a node that cannot hold the kind but whose parent can: after the node.
        QTest::newRow("command into command in group") << 3 << 2 << into << 3 << true << after;
        QTest::newRow("event into event in macro") << 4 << 5 << into << 4 << true << after;
        QTest::newRow("event into command in macro") << 3 << 5 << into << 4 << true << after;
        QTest::newRow("event into event in macro event") << 4 << 6 << into << 4 << true << after;
        QTest::newRow("group into command in macro") << 3 << 5 << into << 2 << false << into;
        QTest::newRow("event into command in group") << 3 << 2 << into << 4 << false << into;
        QTest::newRow("file into group in file") << 2 << 1 << into << 1 << false << into;
        QTest::newRow("event into group") << 2 << 1 << into << 4 << false << into;
        // Before and after ask the parent.
        QTest::newRow("group after group in file") << 2 << 1 << after << 2 << true << after;
        QTest::newRow("group before group in file") << 2 << 1 << before << 2 << true << before;
        QTest::newRow("event after command in group") << 3 << 2 << after << 4 << false << after;
        QTest::newRow("event before command in macro") << 3 << 5 << before << 4 << true << before;
        QTest::newRow("file after file") << 1 << 0 << after << 1 << true << after;
        QTest::newRow("after a node without parent") << 2 << -1 << after << 2 << false << after;
        QTest::newRow("unknown mode") << 1 << 0 << 0 << 2 << false << 0;
    }

    void containment()
    {
        QFETCH(int, targetKind);
        QFETCH(int, parentKind);
        QFETCH(int, mode);
        QFETCH(int, kind);
        QFETCH(bool, result);
        QFETCH(int, modeAfter);
        BaseNodePtr parent;
        BaseNodePtr target = placed(targetKind, parentKind, parent);
        auto m = ZDLTree::AttachMode(mode);
        QCOMPARE(ZDLTree::allowed(m, target, kind), result);
        QCOMPARE(int(m), modeAfter);
    }

    void allowedWithoutTarget()
    {
        auto m = ZDLTree::Into;
        QVERIFY(!ZDLTree::allowed(m, BaseNodePtr(), 2));
        QVERIFY(!ZDLTree::allowedAsChildOrSibling(BaseNodePtr(), 2));
    }

    void childOrSibling_data()
    {
        QTest::addColumn<int>("targetKind");
        QTest::addColumn<int>("parentKind");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("result");
        QTest::newRow("group in file: group") << 2 << 1 << 2 << true;
        QTest::newRow("group in file: event") << 2 << 1 << 4 << false;
        QTest::newRow("command in macro: event") << 3 << 5 << 4 << true;
        QTest::newRow("command in group: macro event") << 3 << 2 << 6 << false;
        QTest::newRow("event in macro event: event") << 4 << 6 << 4 << true;
        QTest::newRow("event in macro event: group") << 4 << 6 << 2 << false;
        QTest::newRow("file: macro") << 1 << 0 << 5 << true;
    }

    void childOrSibling()
    {
        QFETCH(int, targetKind);
        QFETCH(int, parentKind);
        QFETCH(int, kind);
        QFETCH(bool, result);
        BaseNodePtr parent;
        QCOMPARE(ZDLTree::allowedAsChildOrSibling(placed(targetKind, parentKind, parent), kind), result);
    }

    void fileRoundTrip_data()
    {
        QTest::addColumn<int>("kind");
        for (int kind = BaseNode::FileNodeType; kind <= BaseNode::ConditionalNodeType; ++kind)
            QTest::addRow("kind %d", kind) << kind;
        QTest::newRow("whole tree") << 0;
    }

    void fileRoundTrip()
    {
        QFETCH(int, kind);
        FileNodePtr file = kind ? NodeFixtures::fileWith(kind) : NodeFixtures::fullTree();
        const QByteArray bytes = zdlOf(file);
        QVERIFY(!bytes.isEmpty());
        ZDLTree tree;
        BaseNodePtr read = openBytes(tree, bytes);
        QVERIFY(read);
        QCOMPARE(read->nodeType(), int(BaseNode::FileNodeType));
        QCOMPARE(read.staticCast<FileNode>()->filename(), QStringLiteral("/tmp/test.zdl"));
        QCOMPARE(tree.files().value(0), read.staticCast<FileNode>());
        file->setFilename(QStringLiteral("/tmp/test.zdl"));
        QString where;
        QVERIFY2(NodeFixtures::sameTree(file, read, where), qPrintable(where));
        // Writing what was read gives the same document.
        QCOMPARE(zdlOf(read.staticCast<FileNode>()), bytes);
    }

    void saveIsPrivateAndReadable()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("tree.zdl"));
        FileNodePtr file = NodeFixtures::fullTree();
        QVERIFY(ZDLTree::save(path, file));
        const QFileDevice::Permissions p = QFileInfo(path).permissions();
        QCOMPARE(int(p & 0x7777),
            int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser));
        QVERIFY(ZDLTree::save(path, file)); // over an existing file
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        ZDLTree tree;
        BaseNodePtr read = tree.open(f, path);
        QVERIFY(read);
        file->setFilename(path);
        QString where;
        QVERIFY2(NodeFixtures::sameTree(file, read, where), qPrintable(where));

        QVERIFY(!ZDLTree::save(dir.filePath(QStringLiteral("no/such/dir/x.zdl")), file));
        QVERIFY(!ZDLTree::save(path, NodeFixtures::makeNode(BaseNode::GroupNodeType, 1)));
    }

    void openAddsTheFileOnce()
    {
        ZDLTree tree;
        const QByteArray bytes = zdlOf(NodeFixtures::fullTree());
        QVERIFY(openBytes(tree, bytes));
        QVERIFY(!openBytes(tree, bytes)); // the same file id is open already
        QCOMPARE(tree.files().size(), 1);
        QCOMPARE(tree.files().first()->lastId(), quint64(4000));
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray group = "<node kind=\"2\" id=\"1\"><name>g</name></node>";
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not XML") << QByteArray("hello");
        QTest::newRow("wrong root") << QByteArray("<zandor version=\"1\">" + fileNode(group) + "</zandor>");
        QTest::newRow("no version") << QByteArray("<zdl>" + fileNode(group) + "</zdl>");
        QTest::newRow("later version") << doc(fileNode(group), "2");
        QTest::newRow("no file node") << doc(QByteArray());
        QTest::newRow("root is a group") << doc(group);
        QTest::newRow("two file nodes") << doc(fileNode(group) + fileNode(QByteArray()));
        QTest::newRow("unknown kind") << doc(fileNode("<node kind=\"9\" id=\"1\"/>"));
        QTest::newRow("kind 0") << doc(fileNode("<node kind=\"0\" id=\"1\"/>"));
        QTest::newRow("kind text") << doc(fileNode("<node kind=\"group\" id=\"1\"/>"));
        QTest::newRow("event in file") << doc(fileNode("<node kind=\"4\" id=\"1\"/>"));
        QTest::newRow("file in group")
            << doc(fileNode("<node kind=\"2\" id=\"1\">" + fileNode("") + "</node>"));
        QTest::newRow("group in macro event") << doc(fileNode(
            "<node kind=\"5\" id=\"1\"><node kind=\"6\" id=\"2\"><node kind=\"2\" id=\"3\"/></node></node>"));
        QTest::newRow("id not a number") << doc(fileNode("<node kind=\"2\" id=\"x\"/>"));
        QTest::newRow("id too large") << doc(fileNode("<node kind=\"2\" id=\"2147483648\"/>"));
        QTest::newRow("id twice") << doc(fileNode(group + group));
        QTest::newRow("bad flag") << doc(fileNode("<node kind=\"2\" id=\"1\" enabled=\"yes\"/>"));
        QTest::newRow("bad device") << doc(
            fileNode("<node kind=\"5\" id=\"1\"><node kind=\"4\" id=\"2\" device=\"z\"/></node>"));
        QTest::newRow("file id missing") << doc("<node kind=\"1\" id=\"0\"/>");
        QTest::newRow("file id a path") << doc("<node kind=\"1\" id=\"0\" fileId=\"../../etc/passwd\"/>");
        QTest::newRow("unexpected element") << doc(fileNode("<script>x</script>"));
        QTest::newRow("action on a group") << doc(fileNode("<node kind=\"2\" id=\"1\"><action/></node>"));
        QTest::newRow("unknown action field")
            << doc(fileNode("<node kind=\"3\" id=\"1\"><action><x>1</x></action></node>"));
        QTest::newRow("element in a name") << doc(fileNode("<name>a<b/></name>"));
        QTest::newRow("unknown encoding") << doc(fileNode("<name enc=\"rot13\">nop</name>"));
        QTest::newRow("odd encoded text") << doc(fileNode("<name enc=\"utf16\">QUJD</name>"));
        QTest::newRow("truncated") << doc(fileNode(group)).left(70);
        QTest::newRow("garbage after") << QByteArray(doc(fileNode(group)) + "<x/>");
        QByteArray deep;
        for (int i = 0; i < 300; ++i)
            deep += "<node kind=\"2\">";
        for (int i = 0; i < 300; ++i)
            deep += "</node>";
        QTest::newRow("deep nesting") << doc(fileNode(deep));
    }

    void malformed()
    {
        QFETCH(QByteArray, bytes);
        ZDLTree tree;
        QVERIFY(!openBytes(tree, bytes));
        QVERIFY(tree.files().isEmpty());
    }

    void minimalFileOpens()
    {
        // Absent attributes and texts take the defaults.
        ZDLTree tree;
        BaseNodePtr file = openBytes(tree, doc(fileNode("<node kind=\"2\" id=\"1\"><name>g</name></node>")));
        QVERIFY(file);
        QCOMPARE(file->fileId(), QString::fromLatin1(FileId));
        QCOMPARE(file->childCount(), 1);
        QCOMPARE(file->childNodes().first()->name(), QStringLiteral("g"));
        QVERIFY(file->childNodes().first()->enabled());
    }

    void depthLimit_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<bool>("kept");
        QTest::newRow("at the limit") << 256 << true;
        QTest::newRow("beyond the limit") << 257 << false;
    }

    void depthLimit()
    {
        // A tree that could not be read back is refused when written, not when read next time.
        QFETCH(int, groups);
        QFETCH(bool, kept);
        FileNodePtr file = NodeFixtures::makeNode(BaseNode::FileNodeType, 0).staticCast<FileNode>();
        BaseNodePtr at = file;
        for (int i = 1; i <= groups; ++i) {
            BaseNodePtr g = BaseNode::create(BaseNode::GroupNodeType);
            g->setId(quint64(i));
            BaseNode::addChild(at, g);
            at = g;
        }
        const QByteArray bytes = zdlOf(file);
        QCOMPARE(!bytes.isEmpty(), kept);
        QByteArray record;
        auto out = makeStream(record, QIODevice::WriteOnly);
        ZDLTree::serialize(*out, file, true);
        QCOMPARE(!record.isEmpty(), kept);
        if (kept) {
            ZDLTree tree;
            QVERIFY(openBytes(tree, bytes));
            auto in = makeStream(record, QIODevice::ReadOnly);
            QVERIFY(ZDLTree::deserialize(*in));
        }
    }

    // Look-ups by id go through a table per file; each change of the file must reach it.
    void findFollowsChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<quint64>("id");
        QTest::addColumn<QString>("expectedName"); // empty: not found
        QTest::newRow("unchanged") << "none" << quint64(7) << "node 7";
        QTest::newRow("id changed, new id") << "renumber 7 to 70" << quint64(70) << "node 7";
        QTest::newRow("id changed, old id") << "renumber 7 to 70" << quint64(7) << "";
        QTest::newRow("removed") << "remove 7" << quint64(7) << "";
        QTest::newRow("added") << "add 99" << quint64(99) << "added";
        QTest::newRow("moved to other file") << "move 3 to other" << quint64(7) << "";
        QTest::newRow("same id twice: first in tree order") << "add 7 first" << quint64(7) << "first";
        QTest::newRow("file closed") << "close" << quint64(7) << "";
    }

    void findFollowsChanges()
    {
        QFETCH(QString, change);
        QFETCH(quint64, id);
        QFETCH(QString, expectedName);
        ZDLTree tree;
        FileNodePtr file = NodeFixtures::fullTree();
        FileNodePtr other = NodeFixtures::makeNode(BaseNode::FileNodeType, 0).staticCast<FileNode>();
        QVERIFY(tree.addFile(file));
        QVERIFY(tree.addFile(other));
        auto named = [](int kind, quint64 nodeId, const QString& name) {
            BaseNodePtr n = BaseNode::create(kind);
            n->setId(nodeId);
            n->setName(name);
            return n;
        };
        for (quint64 each : { 3, 7, 9 })
            QVERIFY(tree.find(file->fileId(), each)); // the table is built before the change
        BaseNodePtr seven = tree.find(file->fileId(), 7);
        seven->setName(QStringLiteral("node 7"));
        if (change == QLatin1String("renumber 7 to 70"))
            seven->setId(70);
        else if (change == QLatin1String("remove 7"))
            seven->detach();
        else if (change == QLatin1String("add 99"))
            BaseNode::addChild(file, named(BaseNode::GroupNodeType, 99, QStringLiteral("added")));
        else if (change == QLatin1String("move 3 to other"))
            BaseNode::addChild(other, tree.find(file->fileId(), 3));
        else if (change == QLatin1String("add 7 first"))
            BaseNode::insertChild(file, 0, named(BaseNode::GroupNodeType, 7, QStringLiteral("first")));
        else if (change == QLatin1String("close"))
            QVERIFY(tree.removeFile(file->fileId()));
        const BaseNodePtr found = tree.find(file->fileId(), id);
        QCOMPARE(found ? found->name() : QString(), expectedName);
        if (change == QLatin1String("move 3 to other"))
            QCOMPARE(tree.find(other->fileId(), 7), seven);
    }

    void unreadableDevice()
    {
        ZDLTree tree;
        QBuffer closed;
        QVERIFY(!tree.open(closed, QStringLiteral("x")));
        QBuffer out;
        QVERIFY(!ZDLTree::write(out, NodeFixtures::makeNode(BaseNode::GroupNodeType, 1)));
    }
};

QTEST_GUILESS_MAIN(tst_ZDLTree)
#include "tst_zdltree.moc"
