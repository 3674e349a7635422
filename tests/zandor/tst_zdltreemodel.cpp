#include "commonui/zdltreemodel.h"

#include "shared/metatypes.h"
#include "shared/nodes.h"
#include "shared/streamhelpers.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace Nortavex;

namespace
{
const QString fileA = QStringLiteral("{00000000-0000-0000-0000-00000000000a}");
const QString fileB = QStringLiteral("{00000000-0000-0000-0000-00000000000b}");

BaseNodePtr makeNode(int kind, quint64 id, const QString& name)
{
    BaseNodePtr node = BaseNode::create(kind);
    node->setId(id);
    node->setName(name);
    return node;
}

// A file as the back end sends it: groups 1 "first", 2 "second", 3 "third"; group 1 holds macro 4.
FileNodePtr makeFile(const QString& fileId, const QString& path = QString())
{
    auto file = QSharedPointer<FileNode>::create();
    file->setFileId(fileId);
    file->setName(QStringLiteral("File"));
    file->setFilename(path);
    const BaseNodePtr first = makeNode(2, 1, QStringLiteral("first"));
    BaseNode::addChild(file, first);
    BaseNode::addChild(file, makeNode(2, 2, QStringLiteral("second")));
    BaseNode::addChild(file, makeNode(2, 3, QStringLiteral("third")));
    BaseNode::addChild(first, makeNode(5, 4, QStringLiteral("macro")));
    file->setLastId(4);
    return file;
}

QStringList childNames(BaseNodePtr node)
{
    QStringList names;
    for (const BaseNodePtr& child : node->childNodes())
        names << child->name();
    return names;
}

QByteArray commandBytes(qint64 type, qint64 subType, qint64 kind, const QString& name)
{
    QByteArray bytes;
    auto stream = makeStream(bytes, QIODevice::WriteOnly);
    *stream << type << subType << kind << name;
    return bytes;
}
} // namespace

// The node-tree model: how it applies the back end's answers and what it reports of the user's
// drops and edits.
class tst_ZDLTreeModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<ZDLTree> m_tree;
    std::unique_ptr<ZDLTreeModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    BaseNodePtr node(quint64 id, const QString& fileId = fileA) { return m_tree->find(fileId, id); }
    QModelIndex indexOf(quint64 id) { return m_model->indexForNode(node(id)); }

private slots:
    void initTestCase()
    {
        registerMetaTypes();
        qRegisterMetaType<ZDLTree::AttachMode>();
    }

    void init()
    {
        m_tree = std::make_unique<ZDLTree>();
        m_model = std::make_unique<ZDLTreeModel>(m_tree.get());
        m_model->setInstanceId(QStringLiteral("me"));
        // Every change below is checked for a consistent model as well.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_model->zdlGet(fileA, makeFile(fileA, QStringLiteral("/somewhere/a.zdl")));
        QCOMPARE(m_model->rowCount(), 1);
    }

    void cleanup()
    {
        m_tester.reset();
        m_model.reset();
        m_tree.reset();
    }

    void listRequestsUnknownFilesOnceAndDropsGoneOnes()
    {
        QSignalSpy requested(m_model.get(), &ZDLTreeModel::requestZdl);
        m_model->zdlList({ fileA, fileB });
        m_model->zdlList({ fileA, fileB });
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested.first().first().toString(), fileB);
        m_model->zdlGet(fileB, makeFile(fileB));
        QCOMPARE(m_model->rowCount(), 2);
        m_model->zdlList({ fileB });
        QCOMPARE(m_model->rowCount(), 1);
        QVERIFY(!m_tree->file(fileA));
    }

    void getRefusesWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("askedId");
        QTest::addColumn<int>("kind");
        QTest::newRow("other id") << fileA << 1;
        QTest::newRow("no node") << fileB << 0;
        QTest::newRow("group") << fileB << 2;
    }
    void getRefusesWhatIsNoFile()
    {
        QFETCH(QString, askedId);
        QFETCH(int, kind);
        BaseNodePtr answer;
        if (kind == 1)
            answer = makeFile(fileB);
        else if (kind != 0)
            answer = makeNode(kind, 9, QStringLiteral("x"));
        m_model->zdlGet(askedId, answer);
        // The file already shown stays as it was, and nothing else appears.
        QCOMPARE(m_model->rowCount(), 1);
        QCOMPARE(childNames(m_tree->file(fileA)), (QStringList { "first", "second", "third" }));
    }

    void newNodesGoWhereTheAnswerSays_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<quint64>("reference");
        QTest::addColumn<quint64>("parent");
        QTest::addColumn<QStringList>("children");
        QTest::newRow("into") << 1 << quint64(2) << quint64(2) << QStringList { "new" };
        QTest::newRow("before") << 2 << quint64(2) << quint64(0)
                                << QStringList { "first", "new", "second", "third" };
        QTest::newRow("after") << 3 << quint64(2) << quint64(0)
                               << QStringList { "first", "second", "new", "third" };
        QTest::newRow("after last") << 3 << quint64(3) << quint64(0)
                                    << QStringList { "first", "second", "third", "new" };
    }
    void newNodesGoWhereTheAnswerSays()
    {
        QFETCH(int, mode);
        QFETCH(quint64, reference);
        QFETCH(quint64, parent);
        QFETCH(QStringList, children);
        const BaseNodePtr added = makeNode(2, 10, QStringLiteral("new"));
        BaseNode::addChild(added, makeNode(5, 11, QStringLiteral("inside")));
        m_model->zdlNewNode(
            added, QStringLiteral("other"), fileA, reference, ZDLTree::AttachMode(mode), true);
        const BaseNodePtr holder = parent == 0 ? BaseNodePtr(m_tree->file(fileA)) : node(parent);
        QCOMPARE(childNames(holder), children);
        // The subtree came along and is reachable through the model.
        const QModelIndex index = indexOf(11);
        QVERIFY(index.isValid());
        QCOMPARE(index.data().toString(), QStringLiteral("inside"));
        QCOMPARE(m_model->getNode(index.parent()), node(10));
        QVERIFY(m_tree->isUnSaved(fileA));
    }

    void refusedAnswersChangeNothing_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("new node") << 0;
        QTest::newRow("move") << 1;
        QTest::newRow("remove") << 2;
        QTest::newRow("unload") << 3;
        QTest::newRow("update") << 4;
    }
    void refusedAnswersChangeNothing()
    {
        QFETCH(int, answer);
        const QString before = childNames(m_tree->file(fileA)).join(QLatin1Char(','));
        switch (answer) {
        case 0:
            m_model->zdlNewNode(
                makeNode(2, 10, QStringLiteral("new")), QString(), fileA, 2, ZDLTree::Into, false);
            break;
        case 1:
            m_model->zdlMoveNode(fileA, 3, fileA, 1, ZDLTree::Before, QString(), false);
            break;
        case 2:
            m_model->zdlRemoveNode(fileA, 2, QString(), false);
            break;
        case 3:
            m_model->zdlUnload(fileA, false);
            break;
        case 4:
            m_model->zdlUpdateNode(makeNode(2, 2, QStringLiteral("renamed")), QString(), fileA, 2, false);
            break;
        }
        QCOMPARE(childNames(m_tree->file(fileA)).join(QLatin1Char(',')), before);
        QVERIFY(!m_tree->isUnSaved(fileA));
    }

    void movesAndRemovals()
    {
        m_model->zdlMoveNode(fileA, 3, fileA, 1, ZDLTree::Before, QString(), true);
        QCOMPARE(childNames(m_tree->file(fileA)), (QStringList { "third", "first", "second" }));
        m_model->zdlMoveNode(fileA, 4, fileA, 2, ZDLTree::Into, QString(), true);
        QCOMPARE(childNames(node(2)), QStringList { "macro" });
        // A node cannot go below itself, whatever an answer says.
        m_model->zdlMoveNode(fileA, 2, fileA, 4, ZDLTree::Into, QString(), true);
        QCOMPARE(node(4)->parent(), node(2));
        m_model->zdlRemoveNode(fileA, 2, QString(), true);
        QVERIFY(!node(2));
        QVERIFY(!node(4));
        QCOMPARE(childNames(m_tree->file(fileA)), (QStringList { "third", "first" }));
    }

    void unsavedFollowsTheAnswers()
    {
        QSignalSpy changed(m_tree.get(), &ZDLTree::unSavedChanged);
        // A file that was never written counts as unsaved.
        m_model->zdlGet(fileB, makeFile(fileB));
        QVERIFY(m_tree->isUnSaved(fileB));
        m_model->zdlRemoveNode(fileA, 3, QString(), true);
        QVERIFY(m_tree->isUnSaved(fileA));
        m_model->zdlSave(fileA, true);
        QVERIFY(!m_tree->isUnSaved(fileA));
        QVERIFY(m_tree->unSaved());
        m_model->zdlSave(QString(), true);
        QVERIFY(!m_tree->unSaved());
        QCOMPARE(changed.size(), 2);
        // A failed save leaves the mark.
        m_model->zdlRemoveNode(fileA, 2, QString(), true);
        m_model->zdlSave(fileA, false);
        QVERIFY(m_tree->isUnSaved(fileA));
    }

    void userEditsAreReportedButAnswersAreNot()
    {
        QSignalSpy reported(m_model.get(), &ZDLTreeModel::nodeDataChanged);
        // An in-place rename.
        QVERIFY(m_model->setData(indexOf(2), QStringLiteral("renamed")));
        QCOMPARE(reported.size(), 1);
        QCOMPARE(reported.first().first().value<void*>(), static_cast<void*>(node(2).data()));
        // A toggle on a node that came in with a later answer.
        m_model->zdlNewNode(makeNode(2, 10, QStringLiteral("new")), QString(), fileA, 2, ZDLTree::Into, true);
        node(10)->setEnabled(false);
        QCOMPARE(reported.size(), 2);
        // The back end's confirmation changes the node without being sent back again.
        const BaseNodePtr confirmed = makeNode(2, 2, QStringLiteral("from back end"));
        m_model->zdlUpdateNode(confirmed, QStringLiteral("me"), fileA, 2, true);
        QCOMPARE(node(2)->name(), QStringLiteral("from back end"));
        QCOMPARE(reported.size(), 2);
        // The same name again is no edit.
        QVERIFY(!m_model->setData(indexOf(2), QStringLiteral("from back end")));
    }

    void dropsBecomeRequests_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("signal"); // 0 none, 1 newNodeAdded, 2 nodeAdded, 3 nodeMoved
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        // The palettes' drag bytes: type, subtype and kind as 64-bit big-endian numbers, then the
        // name's byte count and its UTF-16 code units.
        const QByteArray golden = QByteArray::fromHex("0000000000000004"
                                                      "0000000000000012"
                                                      "0000000000000003"
                                                      "00000008"
                                                      "004c0061006d0070");
        QTest::newRow("command") << ZDLTreeModel::newCommandMimeType() << golden << 1 << 3 << "Lamp";
        QTest::newRow("condition") << ZDLTreeModel::newCommandMimeType()
                                   << commandBytes(4, 2, 7, QStringLiteral("If")) << 1 << 7 << "If";
        QTest::newRow("other kind") << ZDLTreeModel::newCommandMimeType()
                                    << commandBytes(4, 2, 5, QStringLiteral("x")) << 0 << 0 << "";
        QTest::newRow("truncated") << ZDLTreeModel::newCommandMimeType()
                                   << commandBytes(4, 2, 3, "Lamp").left(30) << 0 << 0 << "";
        QByteArray events;
        {
            auto stream = makeStream(events, QIODevice::WriteOnly);
            *stream << QStringLiteral("9001") << QStringLiteral("doorbell") << QStringLiteral("2");
        }
        QTest::newRow("event") << ZDLTreeModel::eventMimeType() << events << 2 << 4 << "doorbell";
        QByteArray moved;
        {
            auto stream = makeStream(moved, QIODevice::WriteOnly);
            *stream << fileA << quint64(4);
        }
        QTest::newRow("node") << ZDLTreeModel::nodeMimeType() << moved << 3 << 5 << "macro";
        QByteArray unknown;
        {
            auto stream = makeStream(unknown, QIODevice::WriteOnly);
            *stream << fileA << quint64(99);
        }
        QTest::newRow("unknown node") << ZDLTreeModel::nodeMimeType() << unknown << 0 << 0 << "";
    }
    void dropsBecomeRequests()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QFETCH(int, signal);
        QFETCH(int, kind);
        QFETCH(QString, name);
        QSignalSpy added(m_model.get(), &ZDLTreeModel::newNodeAdded);
        QSignalSpy addedEvent(m_model.get(), &ZDLTreeModel::nodeAdded);
        QSignalSpy moved(m_model.get(), &ZDLTreeModel::nodeMoved);
        QMimeData mime;
        mime.setData(format, bytes);
        m_model->dragMoveEvent(nullptr, indexOf(3), ZDLTree::After);
        const bool dropped = m_model->dropMimeData(&mime, Qt::MoveAction, -1, 0, indexOf(3));
        QCOMPARE(dropped, signal != 0);
        QSignalSpy* spies[] = { &added, &addedEvent, &moved };
        for (int i = 0; i < 3; ++i)
            QCOMPARE(spies[i]->size(), signal == i + 1 ? 1 : 0);
        if (signal == 0)
            return;
        const QList<QVariant> arguments = spies[signal - 1]->first();
        QCOMPARE(arguments.at(0).value<BaseNodePtr>(), node(3));
        const BaseNodePtr source = arguments.at(1).value<BaseNodePtr>();
        QCOMPARE(source->nodeType(), kind);
        QCOMPARE(source->name(), name);
        QCOMPARE(arguments.at(2).value<ZDLTree::AttachMode>(), ZDLTree::After);
        if (kind == 3) {
            const CommandNodePtr command = source.dynamicCast<CommandNode>();
            QCOMPARE(command->actionType(), qint64(4));
            QCOMPARE(command->actionSubType(), qint64(18));
        }
        // Nothing changes here before the back end answers.
        QCOMPARE(childNames(m_tree->file(fileA)), (QStringList { "first", "second", "third" }));
    }

    void dragsCarryNodesButNotFiles()
    {
        const QModelIndex fileRow = m_model->index(0, 0);
        QVERIFY(!m_model->mimeData({ fileRow }));
        QVERIFY(!(m_model->flags(fileRow) & Qt::ItemIsDragEnabled));
        std::unique_ptr<QMimeData> mime(m_model->mimeData({ fileRow, indexOf(4) }));
        QVERIFY(mime);
        QByteArray bytes = mime->data(ZDLTreeModel::nodeMimeType());
        auto stream = makeStream(bytes, QIODevice::ReadOnly);
        QString fileId;
        quint64 id = 0;
        *stream >> fileId >> id;
        QCOMPARE(fileId, fileA);
        QCOMPARE(id, quint64(4));
    }

    void lookups()
    {
        QCOMPARE(m_model->fileIndex(indexOf(4)), m_model->index(0, 0));
        QCOMPARE(m_model->findNode(fileA, 4), node(4));
        QCOMPARE(m_model->findModelIndexForNode(QModelIndex(), node(4).data()), indexOf(4));
        // Below another row it is not found.
        QVERIFY(!m_model->findModelIndexForNode(indexOf(2), node(4).data()).isValid());
        QVERIFY(m_model->findModelIndexForNode(indexOf(1), node(4).data()).isValid());
        // A pointer that is no node of the tree.
        int stranger = 0;
        QVERIFY(!m_model->getNode(&stranger));
        QCOMPARE(m_tree->lookup(indexOf(4).internalPointer()), node(4));
    }

    void saveWritesAFileThatOpensAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.zdl"));
        QVERIFY(m_model->save(path, m_tree->file(fileA)));
        QVERIFY(!m_model->save(path, node(2)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        ZDLTree other;
        const BaseNodePtr root = other.open(file, path);
        QVERIFY(root);
        QCOMPARE(childNames(root), (QStringList { "first", "second", "third" }));
    }
};

QTEST_MAIN(tst_ZDLTreeModel)
#include "tst_zdltreemodel.moc"
