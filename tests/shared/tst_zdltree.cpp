/*
 * Checks ZDLTree from four sides: which node kinds may hold which, how a tree is written to XML or
 * a stream record and read back, which documents and trees are refused, and how look-ups by id
 * follow changes. Input comes either as XML text glued together by the helpers below or as real
 * nodes from NodeFixtures and BaseNode::create. Both go through memory buffers or a temporary
 * directory. Most tests are pairs: the _data slot fills a table and the slot of the same name runs
 * once per row, fetching columns by name, so names and types must agree in both.
 */
#include "nodefixtures.h"

#include "shared/nodes.h"
#include "shared/streamhelpers.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QXmlStreamWriter>
#include <new>

using namespace Nortavex;

namespace
{

// A target node of `kind`, placed under a parent of `parentKind` (-1: no parent).
BaseNodePtr placed(int kind, int parentKind, BaseNodePtr& keepParent)
{
    // Only the target is returned, so the parent is handed out through keepParent. The caller must
    // hold it for as long as the check runs, or the target's parent is gone by the time it is
    // asked.
    BaseNodePtr target = BaseNode::create(kind);
    if (parentKind >= 0) {
        keepParent = BaseNode::create(parentKind);
        BaseNode::addChild(keepParent, target);
    }
    return target;
}

QByteArray zdlOf(const FileNodePtr& file)
{
    // An empty result means that the write was refused. depthLimit depends on this to tell a
    // refused tree from a written one.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!ZDLTree::write(buffer, file))
        return QByteArray();
    return buffer.data();
}

BaseNodePtr openBytes(ZDLTree& tree, QByteArray bytes)
{
    // The bytes are taken by value because QBuffer needs a pointer to an array it may change, and
    // that array must outlive the read. The fixed path becomes the file name of the opened node,
    // so tests that compare trees set the same name on the original.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return tree.open(buffer, QStringLiteral("/tmp/test.zdl"));
}

// A well-formed id, so that a document built with fileNode is refused only for the defect a row
// puts in.
const char* const FileId = "{6f1c3a52-7d0e-4b8e-9a3c-2b1d5e6f7a80}";

QByteArray doc(const QByteArray& inner, const QByteArray& version = "1")
{
    // The XML declaration at the front is exactly 21 characters long. The row with a document type
    // declaration cuts it off with mid(21), so a change here must be followed there.
    return "<?xml version=\"1.0\"?><zdl version=\"" + version + "\">" + inner + "</zdl>";
}

QByteArray fileNode(const QByteArray& inner, const QByteArray& attributes = QByteArray())
{
    // The extra attributes are pasted in as they are, so they must start with a space. The node
    // has id 0, which leaves ids from 1 upwards free for the children in `inner`.
    return "<node kind=\"1\" id=\"0\" fileId=\"" + QByteArray(FileId) + "\"" + attributes + ">" + inner
        + "</node>";
}

// A file whose reading runs out of memory part-way.
class FailingDevice : public QIODevice
{
public:
    // Hands out `start` in pieces of whatever size the reader asks for, then throws instead of
    // reporting the end of the data.
    explicit FailingDevice(QByteArray start)
        : m_start(std::move(start))
    {
    }
    // Sequential, so the reader can't seek or learn a total size beforehand and has to find the
    // failure by reading.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Reached on the first read after the last byte of `start` was delivered. With an empty
        // `start` the very first read throws.
        if (m_start.isEmpty())
            throw std::bad_alloc();
        const qint64 n = qMin(maxSize, qint64(m_start.size()));
        // Copy first, then drop the same n bytes, so the next call goes on where this one stopped.
        memcpy(data, m_start.constData(), size_t(n));
        m_start.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_start;
};

FileNodePtr newFile()
{
    // The cast is unchecked and holds because create was asked for the file kind. The id is set
    // because a file node without a valid one can't be read back.
    auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
    file->setFileId(QString::fromLatin1(FileId));
    file->setName(QStringLiteral("file"));
    return file;
}

// `count` group nodes below the file node.
QByteArray groups(int count)
{
    // Ids run from 1 to count: 0 belongs to the file node and a repeated id makes the file
    // malformed. groups(3) gives ids 1, 2 and 3.
    QByteArray inner;
    for (int i = 0; i < count; ++i)
        inner += "<node kind=\"2\" id=\"" + QByteArray::number(i + 1) + "\"/>";
    return inner;
}

} // namespace

// Keeps no members, so no test depends on what another one did or on the order they run in. A
// failing QVERIFY or QCOMPARE leaves only the current slot, and the remaining rows still run.
class tst_ZDLTree : public QObject
{
    Q_OBJECT
private slots:
    void containment_data()
    {
        // modeAfter is a column of its own because allowed() may change the mode it is given: a
        // drop into a node can turn into a drop after it.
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
        // Eight targets times seven kinds give 56 rows. They have no parent (-1), so a refused
        // kind has nowhere to fall back to and the mode must stay Into in all of them.
        for (const auto& entry : table) {
            for (int kind = 1; kind <= 7; ++kind) {
                // A kind missing from the list is expected to be refused, so a new entry in the
                // table changes both the allowed and the refused rows.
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
        // From here the parent doesn't help either. A macro (5) holds 3, 4, 5, 6 and 7 but not a
        // group (2), so the answer is false, and the mode must come back unchanged rather than as
        // After.
        QTest::newRow("group into command in macro") << 3 << 5 << into << 2 << false << into;
        QTest::newRow("event into command in group") << 3 << 2 << into << 4 << false << into;
        QTest::newRow("file into group in file") << 2 << 1 << into << 1 << false << into;
        QTest::newRow("event into group") << 2 << 1 << into << 4 << false << into;
        // Before and after ask the parent.
        QTest::newRow("group after group in file") << 2 << 1 << after << 2 << true << after;
        QTest::newRow("group before group in file") << 2 << 1 << before << 2 << true << before;
        QTest::newRow("event after command in group") << 3 << 2 << after << 4 << false << after;
        QTest::newRow("event before command in macro") << 3 << 5 << before << 4 << true << before;
        // Kind 0 stands above the files and holds nothing but kind 1, so a file can be placed next
        // to a file.
        QTest::newRow("file after file") << 1 << 0 << after << 1 << true << after;
        // With no parent there is nobody to ask, and the answer is no, even though a group can
        // hold a group.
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
        // Declared here so that the parent lives until both checks are done.
        BaseNodePtr parent;
        BaseNodePtr target = placed(targetKind, parentKind, parent);
        // A variable and not a temporary, because allowed() writes the mode it settled on back
        // into it. The second comparison is therefore valid only after the first has made the
        // call.
        auto m = ZDLTree::AttachMode(mode);
        QCOMPARE(ZDLTree::allowed(m, target, kind), result);
        QCOMPARE(int(m), modeAfter);
    }

    void allowedWithoutTarget()
    {
        // A null target must give a plain no instead of being dereferenced.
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
        // The answer is yes if either the target or its parent may hold the kind. A macro event
        // (6) fails for a command in a group, since a command holds nothing and a group holds only
        // 2, 3, 5 and 7. An event (4) passes for a command in a macro, because the macro takes it.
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
        // Runs through the node kinds one at a time, so that a kind that loses data shows up under
        // its own row. Kind 0 is free to stand for the whole tree because the loop starts at the
        // file kind.
        for (int kind = BaseNode::FileNodeType; kind <= BaseNode::ConditionalNodeType; ++kind)
            QTest::addRow("kind %d", kind) << kind;
        QTest::newRow("whole tree") << 0;
    }

    void fileRoundTrip()
    {
        QFETCH(int, kind);
        FileNodePtr file = kind ? NodeFixtures::fileWith(kind) : NodeFixtures::fullTree();
        const QByteArray bytes = zdlOf(file);
        // Rules out a refused write first, which would otherwise look like a failure of the
        // reader.
        QVERIFY(!bytes.isEmpty());
        ZDLTree tree;
        BaseNodePtr read = openBytes(tree, bytes);
        QVERIFY(read);
        QCOMPARE(read->nodeType(), int(BaseNode::FileNodeType));
        QCOMPARE(read.staticCast<FileNode>()->filename(), QStringLiteral("/tmp/test.zdl"));
        // Opening also registers the file with the tree, and it must be the same node that was
        // returned, not a second one.
        QCOMPARE(tree.files().value(0), read.staticCast<FileNode>());
        // The file name comes from the path given to open and not from the document, so the
        // original needs it too before the trees can be compared.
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
        // The mask covers the owner, user, group and other digits of Qt's permission flags. Read
        // and write for owner and user add up to 0x6600, so a single bit for group, others or
        // execution fails the comparison.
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

        // A save that can't succeed has to report it: first because the folder doesn't exist, then
        // because the root is a group and not a file node.
        QVERIFY(!ZDLTree::save(dir.filePath(QStringLiteral("no/such/dir/x.zdl")), file));
        QVERIFY(!ZDLTree::save(path, NodeFixtures::makeNode(BaseNode::GroupNodeType, 1)));
    }

    void openAddsTheFileOnce()
    {
        ZDLTree tree;
        const QByteArray bytes = zdlOf(NodeFixtures::fullTree());
        QVERIFY(openBytes(tree, bytes));
        QVERIFY(!openBytes(tree, bytes)); // the same file id is open already
        // The refused second open must leave the first file in place, so the count stays at one
        // rather than dropping to none or growing to two.
        QCOMPARE(tree.files().size(), 1);
        QCOMPARE(tree.files().first()->lastId(), quint64(4000));
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A correct group, so that rows using it fail for their own defect. minimalFileOpens shows
        // that the same text is accepted.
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
        // The containment rules hold for reading as well: a file takes 2, 3, 5 and 7 but not an
        // event (4).
        QTest::newRow("event in file") << doc(fileNode("<node kind=\"4\" id=\"1\"/>"));
        QTest::newRow("file in group")
            << doc(fileNode("<node kind=\"2\" id=\"1\">" + fileNode("") + "</node>"));
        // The nesting is right down to the macro event, which holds only events, so the innermost
        // group is what is refused.
        QTest::newRow("group in macro event") << doc(fileNode(
            "<node kind=\"5\" id=\"1\"><node kind=\"6\" id=\"2\"><node kind=\"2\" id=\"3\"/></node></node>"));
        QTest::newRow("id not a number") << doc(fileNode("<node kind=\"2\" id=\"x\"/>"));
        // 2147483648 is 2^31, one more than a signed 32-bit number can hold.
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
        // Four base64 characters without padding decode to three bytes, and UTF-16 needs an even
        // number.
        QTest::newRow("odd encoded text") << doc(fileNode("<name enc=\"utf16\">QUJD</name>"));
        // The XML declaration takes 21 characters and the zdl tag 17, so the file node starts at
        // 38. Its fileId value starts 30 characters later, and the cut at 70 falls two characters
        // into it.
        QTest::newRow("truncated") << doc(fileNode(group)).left(70);
        QTest::newRow("garbage after") << QByteArray(doc(fileNode(group)) + "<x/>");
        QByteArray deep;
        // 300 levels are more than the 256 that depthLimit shows to be accepted.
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
        // A failed open must not leave a half-read file behind in the tree.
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
        // The document has no enabled attribute, so this is the default and not a value that was
        // read.
        QVERIFY(file->childNodes().first()->enabled());
    }

    void depthLimit_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<bool>("kept");
        // Counts the groups in a single chain below the file node, which itself isn't counted.
        QTest::newRow("at the limit") << 256 << true;
        QTest::newRow("beyond the limit") << 257 << false;
    }

    void depthLimit()
    {
        // A tree that could not be read back is refused when written, not when read next time.
        QFETCH(int, groups);
        QFETCH(bool, kept);
        FileNodePtr file = NodeFixtures::makeNode(BaseNode::FileNodeType, 0).staticCast<FileNode>();
        // Each new group goes into the one before it, so 256 rounds give a chain 256 deep and not
        // 256 siblings. The ids differ because a repeated one would be refused when read.
        BaseNodePtr at = file;
        for (int i = 1; i <= groups; ++i) {
            BaseNodePtr g = BaseNode::create(BaseNode::GroupNodeType);
            g->setId(quint64(i));
            BaseNode::addChild(at, g);
            at = g;
        }
        const QByteArray bytes = zdlOf(file);
        QCOMPARE(!bytes.isEmpty(), kept);
        // The stream record is bound by the same limit as the file. A refused tree must leave it
        // without a single byte, since a partly written record could not be told from a good one.
        QByteArray record;
        auto out = makeStream(record, QIODevice::WriteOnly);
        ZDLTree::serialize(*out, file, true);
        QCOMPARE(!record.isEmpty(), kept);
        // What was accepted for writing has to be readable in both forms, so the limits of writer
        // and reader can't drift apart.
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
        // The change column is compared as text in the test below. A misspelt name would match no
        // branch and quietly leave the tree as it was, so keep both places in step.
        QTest::newRow("unchanged") << "none" << quint64(7) << "node 7";
        QTest::newRow("id changed, new id") << "renumber 7 to 70" << quint64(70) << "node 7";
        QTest::newRow("id changed, old id") << "renumber 7 to 70" << quint64(7) << "";
        QTest::newRow("removed") << "remove 7" << quint64(7) << "";
        QTest::newRow("added") << "add 99" << quint64(99) << "added";
        // In the fixture 7 lies below 3, so moving 3 takes 7 along. It must vanish from the first
        // file, and the test also looks for it in the other one.
        QTest::newRow("moved to other file") << "move 3 to other" << quint64(7) << "";
        // The new group is inserted at index 0, ahead of the 7 that is already in the table, and
        // has to win the look-up.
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
        // Holding the pointer keeps the node alive after it is detached or its file is closed. Its
        // name is set here so that the result can be told from the second node with id 7.
        BaseNodePtr seven = tree.find(file->fileId(), 7);
        seven->setName(QStringLiteral("node 7"));
        // The changes go through the nodes themselves and not through the tree, so the table has
        // to learn of them without being told by the caller.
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
        // A missing node gives a null string, which Qt compares as equal to an empty one. That is
        // how the rows say "not found".
        const BaseNodePtr found = tree.find(file->fileId(), id);
        QCOMPARE(found ? found->name() : QString(), expectedName);
        if (change == QLatin1String("move 3 to other"))
            QCOMPARE(tree.find(other->fileId(), 7), seven);
    }

    void unreadableDevice()
    {
        ZDLTree tree;
        // Never opened, so nothing can be read from it. open() must return null and not take it
        // for an empty document.
        QBuffer closed;
        QVERIFY(!tree.open(closed, QStringLiteral("x")));
        QBuffer out;
        QVERIFY(!ZDLTree::write(out, NodeFixtures::makeNode(BaseNode::GroupNodeType, 1)));
    }

    void fileIdIsExactlyABracedUuid_data()
    {
        QTest::addColumn<QString>("fileId");
        QTest::addColumn<bool>("valid");
        const QString uuid = QStringLiteral("6f1c3a52-7d0e-4b8e-9a3c-2b1d5e6f7a80");
        QTest::newRow("braced uuid") << QLatin1Char('{') + uuid + QLatin1Char('}') << true;
        QTest::newRow("upper case") << QLatin1Char('{') + uuid.toUpper() + QLatin1Char('}') << true;
        // Same length as a valid id, 38 characters with only the last one replaced, so a check of
        // the length or of the first 37 characters would let these rows through.
        QTest::newRow("ends with a slash") << QLatin1Char('{') + uuid + QLatin1Char('/') << false;
        QTest::newRow("ends with a dot") << QLatin1Char('{') + uuid + QLatin1Char('.') << false;
        QTest::newRow("ends with a line feed") << QLatin1Char('{') + uuid + QLatin1Char('\n') << false;
        QTest::newRow("ends with a space") << QLatin1Char('{') + uuid + QLatin1Char(' ') << false;
        QTest::newRow("no braces") << uuid << false;
        QTest::newRow("one brace too many") << QLatin1Char('{') + uuid + QStringLiteral("}}") << false;
        QTest::newRow("not hex") << QStringLiteral("{6f1c3a52-7d0e-4b8e-9a3c-2b1d5e6f7a8g}") << false;
        // Length and characters are still right and only the first dash has moved by one place, so
        // the position of the dashes must be checked too.
        QTest::newRow("dash moved") << QStringLiteral("{6f1c3a527-d0e-4b8e-9a3c-2b1d5e6f7a80}") << false;
        // Well-formed, yet refused: it would be the same id for every file that has none of its
        // own.
        QTest::newRow("null uuid") << QStringLiteral("{00000000-0000-0000-0000-000000000000}") << false;
        QTest::newRow("parent folder") << QStringLiteral("{../../../../../../../../../../../../x}") << false;
    }

    // One check decides for a file's text and for a node record from another program alike.
    void fileIdIsExactlyABracedUuid()
    {
        QFETCH(QString, fileId);
        QFETCH(bool, valid);
        QCOMPARE(ZDLTree::validFileId(fileId), valid);

        ZDLTree tree;
        QString attribute;
        // The writer does the escaping that pasting the id into fileNode would skip, which matters
        // for the row with a line feed. The empty element stays open for its attributes until
        // writeEndDocument closes it.
        QXmlStreamWriter w(&attribute);
        w.writeEmptyElement(QStringLiteral("node"));
        w.writeAttribute(QStringLiteral("kind"), QStringLiteral("1"));
        w.writeAttribute(QStringLiteral("fileId"), fileId);
        w.writeEndDocument();
        // doc() supplies the declaration and the root, so the node alone is enough. It has no id
        // and no name, and with a valid fileId it must open all the same.
        QCOMPARE(bool(openBytes(tree, doc(attribute.toUtf8()))), valid);

        FileNodePtr file = newFile();
        file->setFileId(fileId);
        QByteArray record;
        auto out = makeStream(record, QIODevice::WriteOnly);
        // The result of writing isn't looked at. What counts is that no node comes back from a
        // record with a bad id, whichever side turns it down.
        ZDLTree::serialize(*out, file, true);
        auto in = makeStream(record, QIODevice::ReadOnly);
        QCOMPARE(bool(ZDLTree::deserialize(*in)), valid);
    }

    void overLimitFilesAreRefused_data()
    {
        // The sizes here are chosen around the limits set in the test below: 65536 bytes, 16
        // attributes, 2048 characters of text and 100 nodes. Change them together. An empty reason
        // means that the file must open.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("within every limit")
            << doc(fileNode(groups(10) + "<name>" + QByteArray(1024, 'n') + "</name>")) << QString();
        // The letters alone fill the cap and the tags push it over. The text is also far beyond
        // 2048 characters, so the expected reason shows that the size of the file is reported
        // ahead of that.
        QTest::newRow("larger than the file cap")
            << doc(fileNode("<comment>" + QByteArray(64 * 1024, 'c') + "</comment>"))
            << QStringLiteral("larger than 65536 bytes");
        // These 20 come on top of kind and id, which makes 22 attributes against a limit of 16.
        QByteArray attributes;
        for (int i = 0; i < 20; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"\"";
        QTest::newRow("an element with more attributes than allowed")
            << doc(fileNode("<node kind=\"2\" id=\"1\"" + attributes + "/>"))
            << QStringLiteral("has an element with more than 16 attributes");
        // The file node has only five attributes, while the name text alone contains 17 equals
        // signs. Counting equals signs without regard to quotes and tags would wrongly refuse this
        // file.
        QTest::newRow("attributes counted outside quoted values") << doc(
            fileNode("<node kind=\"2\" id=\"1\"><name>a=b=c=d=e=f=g=h=i=j=k=l=m=n=o=p=q=r</name></node>",
                " note='=======================' extra=\"a=b=c=d=e=f=g=h=i=j=k=l=m=n=o=p\""))
                                                                  << QString();
        QTest::newRow("attributes inside a comment are no tags")
            << doc("<!-- <x " + attributes + "/> -->" + fileNode(QByteArray())) << QString();
        // mid(21) removes the declaration that doc() puts in front, so that the text has one and
        // not two.
        QTest::newRow("a document type declaration")
            << ("<?xml version=\"1.0\"?><!DOCTYPE zdl [<!ENTITY e \"x\">]>" + doc(fileNode("")).mid(21))
            << QStringLiteral("has a document type declaration");
        QTest::newRow("UTF-16 text") << QTextCodec::codecForName("UTF-16LE")
                                            ->fromUnicode(QString::fromUtf8(doc(fileNode(QByteArray()))))
                                     << QStringLiteral("is not UTF-8 text");
        QTest::newRow("UTF-8 with a byte order mark")
            << QByteArray("\xef\xbb\xbf") + doc(fileNode(QByteArray())) << QString();
        // One character over the limit, while the whole document stays far below the file cap.
        QTest::newRow("a text longer than allowed")
            << doc(fileNode("<comment>" + QByteArray(2049, 'c') + "</comment>"))
            << QStringLiteral("text longer than allowed");
        // XML parsers turn a raw carriage return into a line feed, so such text needs the encoded
        // form. Each character becomes two bytes, high byte first: 2049 characters give 4098 bytes
        // and 5464 base64 characters.
        QString encoded(2049, QLatin1Char('\r'));
        QByteArray raw;
        for (const QChar c : encoded)
            raw.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        QTest::newRow("an encoded text longer than allowed")
            << doc(fileNode("<name enc=\"utf16\">" + raw.toBase64() + "</name>"))
            << QStringLiteral("text longer than allowed");
        // The file node counts as well: 100 groups and the file make 101.
        QTest::newRow("more nodes than may be held")
            << doc(fileNode(groups(100))) << QStringLiteral("more nodes than may be held");
    }

    void overLimitFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        // Small limits keep the test documents small. Those not set here keep their defaults.
        ZdlLimits limits;
        limits.maxFileBytes = 64 * 1024;
        limits.maxAttributes = 16;
        limits.maxTextLength = 2048;
        limits.maxNodes = 100;
        ZDLTree tree;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QString why;
        const BaseNodePtr file = tree.open(buffer, QStringLiteral("/tmp/test.zdl"), limits, &why);
        // The reason is compared first, so that a failing row shows the message and not just true
        // against false. On success it must stay empty.
        QCOMPARE(why, reason);
        QCOMPARE(bool(file), reason.isEmpty());
        QCOMPARE(tree.files().size(), reason.isEmpty() ? 1 : 0);
    }

    void runningOutOfMemoryIsAFailedLoad()
    {
        ZDLTree tree;
        // The first 38 characters are the declaration and the zdl tag, so 40 ends two characters
        // into the first node tag. The next read throws in the middle of parsing.
        FailingDevice device(doc(fileNode(groups(3))).left(40));
        device.open(QIODevice::ReadOnly);
        QString why;
        QVERIFY(!tree.open(device, QStringLiteral("/tmp/test.zdl"), ZdlLimits(), &why));
        // The exception has to be caught inside open() and turned into a reason, since nothing in
        // this test would catch it.
        QCOMPARE(why, QStringLiteral("not enough memory to read it"));
        QVERIFY(tree.files().isEmpty());
    }

    void overLimitTreesAreNotSavedAndTheFileIsKept_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("reason");
        // 2048 itself is allowed and 2049 is not. The other fields get lengths over the limit to
        // show that texts of the action, the target and the event are measured as well as names
        // and comments.
        QTest::newRow("a name at the limit") << QStringLiteral("name") << 2048 << QString();
        QTest::newRow("a name over it")
            << QStringLiteral("name") << 2049 << QStringLiteral("a text is longer than 2048 characters");
        QTest::newRow("a comment over it")
            << QStringLiteral("comment") << 2049 << QStringLiteral("a text is longer than 2048 characters");
        QTest::newRow("a script over it")
            << QStringLiteral("sValue1") << 4096 << QStringLiteral("a text is longer than 2048 characters");
        QTest::newRow("a target over it") << QStringLiteral("executable") << 4096
                                          << QStringLiteral("a text is longer than 2048 characters");
        QTest::newRow("an event text over it") << QStringLiteral("eventString") << 4096
                                               << QStringLiteral("a text is longer than 2048 characters");
        // Each name has 2000 characters and passes the text limit, but 40 of them make 80000
        // bytes, so only the cap on the file can refuse this tree.
        QTest::newRow("a file over the byte cap")
            << QStringLiteral("many names") << 2000 << QStringLiteral("larger than 65536 bytes");
    }

    void overLimitTreesAreNotSavedAndTheFileIsKept()
    {
        QFETCH(QString, field);
        QFETCH(int, length);
        QFETCH(QString, reason);
        ZdlLimits limits;
        limits.maxFileBytes = 64 * 1024;
        limits.maxTextLength = 2048;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.zdl"));
        FileNodePtr file = newFile();
        // Puts a good file in place first. Its bytes are what a refused save must leave untouched.
        QVERIFY(ZDLTree::save(path, file, limits));
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray kept = before.readAll();
        before.close();

        auto command = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
        command->setId(2);
        auto macro = BaseNode::create(BaseNode::MacroCommandNodeType);
        macro->setId(3);
        auto event = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
        event->setId(4);
        // The event goes into the macro because a file can't hold one. Without that, the tree
        // could be refused for a reason other than its size.
        BaseNode::addChild(file, command);
        BaseNode::addChild(file, macro);
        BaseNode::addChild(macro, event);
        const QString text(length, QLatin1Char('x'));
        if (field == QLatin1String("name"))
            command->setName(text);
        else if (field == QLatin1String("comment"))
            macro->setComment(text);
        else if (field == QLatin1String("sValue1"))
            command->action()->setsValue1(text);
        else if (field == QLatin1String("executable"))
            command->target()->setExecutable(text);
        else if (field == QLatin1String("eventString"))
            event->setEventString(text);
        else
            for (int i = 0; i < 40; ++i) {
                BaseNodePtr group = BaseNode::create(BaseNode::GroupNodeType);
                // Starts at 10 to stay clear of the ids 2, 3 and 4 used above, so the groups get
                // 10 to 49.
                group->setId(quint64(10 + i));
                group->setName(text);
                BaseNode::addChild(file, group);
            }

        QString why;
        QCOMPARE(ZDLTree::save(path, file, limits, &why), reason.isEmpty());
        QCOMPARE(why, reason);
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        if (reason.isEmpty()) {
            ZDLTree tree;
            // Read with the same limits it was saved with: a text of exactly 2048 characters must
            // pass on both sides.
            QVERIFY(tree.open(after, path, limits));
        } else {
            // Equal byte for byte, so save() must not empty or replace the old file before it
            // knows that the new tree fits.
            QCOMPARE(after.readAll(), kept);
        }
    }
};

// Runs with a plain core application, so no display is needed. The moc include below it is
// required because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ZDLTree)
#include "tst_zdltree.moc"
