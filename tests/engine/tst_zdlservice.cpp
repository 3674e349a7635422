// The "zdl." channel of front ends against a real engine joined in process: answers, edits that
// reach every front end and the file on disk, refusals that change nothing.

#include "enginefixture.h"

#include "shared/locallink.h"
#include "shared/metatypes.h"
#include "shared/zdlcommunications.h"
#include "shared/zdlservice.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{

const QString SenderA = QStringLiteral("{window-a}");

struct FrontEnd {
    LocalLink link;
    ZDLCommunications zdl;
    FrontEnd(EngineHub& hub, ClientId id)
        : link(hub, id)
    {
        link.attach(&zdl);
    }
};

// A back end with one saved, open file:
// file 1 > group 2 > macro 3 > (event 4, command 5); file 1 > group 6.
struct BackEnd {
    Fixture f;
    QString fileId;
    QString path;

    BackEnd()
    {
        FileNodePtr file = makeFile(QStringLiteral("house"));
        BaseNodePtr group = add(file, BaseNode::GroupNodeType, 2, QStringLiteral("lights"));
        BaseNodePtr macro = add(group, BaseNode::MacroCommandNodeType, 3, QStringLiteral("evening"));
        addEvent(macro, 4, QStringLiteral("dusk"));
        addCommand(macro, 5, 7, 1);
        add(file, BaseNode::GroupNodeType, 6, QStringLiteral("heating"));
        fileId = file->fileId();
        QDir().mkpath(f.dataDir());
        path = f.dataDir() + QStringLiteral("/house.zdl");
        ZDLTree::save(path, file);
        f.settings->setOpenFiles({ path });
        f.engine->start();
    }
    ZDLTree& tree() { return f.engine->tree(); }
    QByteArray snapshot() { return ZDLCommunications::nodeRecord(tree().file(fileId), true); }
};

// The front end's copy of a file, as a get answer brings it.
FileNodePtr fetch(FrontEnd& fe, const QString& fileId)
{
    QSignalSpy got(&fe.zdl, &ZDLCommunications::get);
    if (!fe.zdl.getRequest(fileId) || !got.wait(5000))
        return FileNodePtr();
    return got.first().at(1).value<BaseNodePtr>().objectCast<FileNode>();
}

BaseNodePtr findIn(const BaseNodePtr& root, quint64 id)
{
    if (root->id() == id && root->nodeType() != BaseNode::FileNodeType)
        return root;
    for (const BaseNodePtr& child : root->childNodes()) {
        if (BaseNodePtr found = findIn(child, id))
            return found;
    }
    return BaseNodePtr();
}

QList<quint64> childIds(const BaseNodePtr& node)
{
    QList<quint64> ids;
    for (const BaseNodePtr& child : node->childNodes())
        ids.append(child->id());
    return ids;
}

} // namespace

class TstZdlService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerMetaTypes(); }

    void listAndGet()
    {
        BackEnd be;
        FrontEnd fe(*be.f.hub, 1);
        QSignalSpy list(&fe.zdl, &ZDLCommunications::list);
        QVERIFY(fe.zdl.listRequest());
        QVERIFY(list.wait(5000));
        QCOMPARE(list.first().first().toStringList(), QStringList { be.fileId });

        FileNodePtr file = fetch(fe, be.fileId);
        QVERIFY(file);
        QCOMPARE(file->fileId(), be.fileId);
        QCOMPARE(childIds(file), (QList<quint64> { 2, 6 }));
        QCOMPARE(childIds(findIn(file, 3)), (QList<quint64> { 4, 5 }));
        QCOMPARE(findIn(file, 4).staticCast<EventNode>()->eventString(), QStringLiteral("dusk"));

        QSignalSpy got(&fe.zdl, &ZDLCommunications::get);
        QVERIFY(fe.zdl.getRequest(QStringLiteral("{no-such-file}")));
        QVERIFY(got.wait(5000));
        QVERIFY(!got.first().at(1).value<BaseNodePtr>());
    }

    void editsPersistAndReachEveryFrontEnd()
    {
        BackEnd be;
        FrontEnd fe(*be.f.hub, 1);
        FrontEnd other(*be.f.hub, 2);
        FileNodePtr copy = fetch(fe, be.fileId);
        QVERIFY(copy);

        // New command into the macro: a new id, the same answer at both front ends.
        QSignalSpy added(&fe.zdl, &ZDLCommunications::newNode);
        QSignalSpy otherAdded(&other.zdl, &ZDLCommunications::newNode);
        BaseNodePtr command = BaseNode::create(BaseNode::CommandNodeType);
        command->setName(QStringLiteral("added"));
        command->setId(5); // a copied id: must not survive
        QVERIFY(fe.zdl.newNodeRequest(ZDLTree::Into, findIn(copy, 3), command, SenderA));
        QVERIFY(added.wait(5000));
        QTRY_COMPARE(otherAdded.count(), 1);
        const BaseNodePtr inserted = added.first().at(0).value<BaseNodePtr>();
        QVERIFY(inserted);
        QCOMPARE(inserted->name(), QStringLiteral("added"));
        QVERIFY(inserted->id() > 6);
        QCOMPARE(added.first().at(1).toString(), SenderA);
        QCOMPARE(added.first().at(2).toString(), be.fileId);
        QCOMPARE(added.first().at(3).toULongLong(), quint64(3));
        QCOMPARE(added.first().at(4).value<ZDLTree::AttachMode>(), ZDLTree::Into);
        QVERIFY(added.first().at(5).toBool());
        QCOMPARE(otherAdded.first().at(0).value<BaseNodePtr>()->id(), inserted->id());
        QVERIFY(be.tree().isUnSaved(be.fileId));

        // Rename the group.
        QSignalSpy updated(&other.zdl, &ZDLCommunications::update);
        BaseNodePtr group = findIn(copy, 2);
        group->setName(QStringLiteral("all lights"));
        QVERIFY(fe.zdl.updateNodeRequest(group, SenderA, be.fileId, 2));
        QVERIFY(updated.wait(5000));
        QVERIFY(updated.first().at(4).toBool());
        QCOMPARE(updated.first().at(0).value<BaseNodePtr>()->name(), QStringLiteral("all lights"));

        // Move the second group before the first.
        QSignalSpy moved(&other.zdl, &ZDLCommunications::moveNode);
        QVERIFY(fe.zdl.moveNodeRequest(ZDLTree::Before, findIn(copy, 2), findIn(copy, 6), SenderA));
        QVERIFY(moved.wait(5000));
        QCOMPARE(moved.first().at(0).toString(), be.fileId);
        QCOMPARE(moved.first().at(1).toULongLong(), quint64(6));
        QCOMPARE(moved.first().at(3).toULongLong(), quint64(2));
        QVERIFY(moved.first().at(6).toBool());

        // Remove the event.
        QSignalSpy removed(&other.zdl, &ZDLCommunications::removeNode);
        QVERIFY(fe.zdl.removeNodeRequest(findIn(copy, 4), SenderA));
        QVERIFY(removed.wait(5000));
        QCOMPARE(removed.first().at(1).toULongLong(), quint64(4));
        QCOMPARE(removed.first().at(2).toString(), SenderA);
        QVERIFY(removed.first().at(3).toBool());

        // Save, then read the file back as the next start would.
        QSignalSpy saved(&other.zdl, &ZDLCommunications::save);
        QVERIFY(fe.zdl.saveRequest(be.fileId));
        QVERIFY(saved.wait(5000));
        QCOMPARE(saved.first().at(0).toString(), be.fileId);
        QVERIFY(saved.first().at(1).toBool());
        QVERIFY(!be.tree().isUnSaved(be.fileId));

        ZDLTree reread;
        QFile file(be.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const BaseNodePtr root = reread.open(file, be.path);
        QVERIFY(root);
        QCOMPARE(childIds(root), (QList<quint64> { 6, 2 }));
        QCOMPARE(findIn(root, 2)->name(), QStringLiteral("all lights"));
        QCOMPARE(childIds(findIn(root, 3)), (QList<quint64> { 5, inserted->id() }));
        QVERIFY(!findIn(root, 4));
    }

    void refusedEditsChangeNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("mode");
        QTest::addColumn<quint64>("ref");
        QTest::addColumn<int>("kind");
        QTest::newRow("event into a group") << "new" << 1 << quint64(2) << int(BaseNode::EventNodeType);
        QTest::newRow("event beside a group") << "new" << 3 << quint64(6) << int(BaseNode::EventNodeType);
        QTest::newRow("file as a node") << "new" << 1 << quint64(2) << int(BaseNode::FileNodeType);
        QTest::newRow("unknown reference") << "new" << 1 << quint64(99) << int(BaseNode::GroupNodeType);
        QTest::newRow("no attach mode") << "new" << 0 << quint64(2) << int(BaseNode::GroupNodeType);
        QTest::newRow("group into its own macro") << "move" << 1 << quint64(3) << 2;
        QTest::newRow("macro beside its own event") << "move" << 3 << quint64(4) << 3;
        QTest::newRow("event out of its macro into a group") << "move" << 1 << quint64(6) << 4;
        QTest::newRow("file node removed") << "remove" << 0 << quint64(1) << 0;
        QTest::newRow("unknown node removed") << "remove" << 0 << quint64(99) << 0;
        QTest::newRow("update of another kind")
            << "update" << 0 << quint64(2) << int(BaseNode::MacroCommandNodeType);
        QTest::newRow("update of an unknown node")
            << "update" << 0 << quint64(99) << int(BaseNode::GroupNodeType);
    }

    void refusedEditsChangeNothing()
    {
        QFETCH(QString, operation);
        QFETCH(int, mode);
        QFETCH(quint64, ref);
        QFETCH(int, kind);
        BackEnd be;
        FrontEnd fe(*be.f.hub, 1);
        FileNodePtr copy = fetch(fe, be.fileId);
        const QByteArray before = be.snapshot();
        // A node the front end does not have still carries the address.
        BaseNodePtr refNode = findIn(copy, ref);
        if (!refNode) {
            refNode = BaseNode::create(BaseNode::GroupNodeType);
            refNode->setId(ref);
            BaseNode::addChild(copy, refNode);
        }

        QSignalSpy any(&fe.zdl,
            operation == "new"        ? SIGNAL(newNode(
                       Nortavex::BaseNodePtr, QString, QString, quint64, Nortavex::ZDLTree::AttachMode, bool))
                : operation == "move" ? SIGNAL(moveNode(
                      QString, quint64, QString, quint64, Nortavex::ZDLTree::AttachMode, QString, bool))
                : operation == "remove"
                ? SIGNAL(removeNode(QString, quint64, QString, bool))
                : SIGNAL(update(Nortavex::BaseNodePtr, QString, QString, quint64, bool)));
        QVERIFY(any.isValid());
        if (operation == "new") {
            BaseNodePtr node = BaseNode::create(kind);
            if (kind == BaseNode::FileNodeType)
                node.staticCast<FileNode>()->setFileId(QUuid::createUuid().toString());
            QVERIFY(fe.zdl.newNodeRequest(ZDLTree::AttachMode(mode), refNode, node, SenderA));
        } else if (operation == "move") {
            QVERIFY(fe.zdl.moveNodeRequest(
                ZDLTree::AttachMode(mode), refNode, findIn(copy, quint64(kind)), SenderA));
        } else if (operation == "remove") {
            QVERIFY(fe.zdl.removeNodeRequest(ref == 1 ? BaseNodePtr(copy) : refNode, SenderA));
        } else {
            BaseNodePtr node = BaseNode::create(kind);
            node->setName(QStringLiteral("changed"));
            QVERIFY(fe.zdl.updateNodeRequest(node, SenderA, be.fileId, ref));
        }
        QVERIFY(any.wait(5000));
        QVERIFY(!any.first().last().toBool());
        QCOMPARE(be.snapshot(), before);
        QVERIFY(!be.tree().isUnSaved(be.fileId));
    }

    void movesBetweenFilesKeepIdsUnique()
    {
        BackEnd be;
        FileNodePtr other = makeFile(QStringLiteral("garden"));
        add(other, BaseNode::GroupNodeType, 2, QStringLiteral("taken"));
        add(other, BaseNode::GroupNodeType, 10, QStringLiteral("target"));
        QVERIFY(be.tree().addFile(other));
        FrontEnd fe(*be.f.hub, 1);
        FileNodePtr copyA = fetch(fe, be.fileId);
        FileNodePtr copyB = fetch(fe, other->fileId());
        QSignalSpy moved(&fe.zdl, &ZDLCommunications::moveNode);

        // Group 6 fits: B has no node 6.
        QVERIFY(fe.zdl.moveNodeRequest(ZDLTree::Into, findIn(copyB, 10), findIn(copyA, 6), SenderA));
        QVERIFY(moved.wait(5000));
        QVERIFY(moved.last().last().toBool());
        QVERIFY(be.tree().find(other->fileId(), 6));
        QVERIFY(!be.tree().find(be.fileId, 6));
        QVERIFY(be.tree().isUnSaved(be.fileId));
        QVERIFY(be.tree().isUnSaved(other->fileId()));
        // B's id counter moved past the ids it took over.
        QVERIFY(be.tree().nextId(other->fileId()) > 10);

        // Group 2 (with its macro 3, event 4, command 5) would clash with B's node 2.
        const QByteArray before = ZDLCommunications::nodeRecord(other, true);
        QVERIFY(fe.zdl.moveNodeRequest(ZDLTree::Into, findIn(copyB, 10), findIn(copyA, 2), SenderA));
        QTRY_COMPARE(moved.count(), 2);
        QVERIFY(!moved.last().last().toBool());
        QVERIFY(be.tree().find(be.fileId, 2));
        QCOMPARE(ZDLCommunications::nodeRecord(other, true), before);
    }

    void malformedRecordsRefused_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("record");
        BaseNodePtr group = BaseNode::create(BaseNode::GroupNodeType);
        group->setName(QStringLiteral("g"));
        BaseNode::addChild(group, BaseNode::create(BaseNode::CommandNodeType));
        const QByteArray good = ZDLCommunications::nodeRecord(group, true);
        QTest::newRow("update garbage") << "updateNodeRequest" << QByteArray("garbage");
        QTest::newRow("update truncated") << "updateNodeRequest" << good.left(good.size() - 3);
        QTest::newRow("update with trailing bytes") << "updateNodeRequest" << good + QByteArray("x");
        QTest::newRow("new garbage") << "newNodeRequest" << QByteArray(64, '\xff');
        QTest::newRow("new truncated") << "newNodeRequest" << good.left(good.size() / 2);
        QTest::newRow("new empty") << "newNodeRequest" << QByteArray();
    }

    void malformedRecordsRefused()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, record);
        BackEnd be;
        FrontEnd fe(*be.f.hub, 1);
        FrontEnd other(*be.f.hub, 2);
        const QByteArray before = be.snapshot();
        QSignalSpy updated(&fe.zdl, &ZDLCommunications::update);
        QSignalSpy added(&fe.zdl, &ZDLCommunications::newNode);
        QSignalSpy otherUpdated(&other.zdl, &ZDLCommunications::update);
        QSignalSpy otherAdded(&other.zdl, &ZDLCommunications::newNode);
        const QByteArray bytes = operation == "updateNodeRequest"
            ? packArgs(record, SenderA, be.fileId, quint64(2))
            : packArgs(qint32(1), be.fileId, quint64(2), record, SenderA);
        be.f.hub->deliver(1, QStringLiteral("zdl."), bytes, fe.zdl.requesterId(), operation);
        QTRY_COMPARE(updated.count() + added.count(), 1);
        QSignalSpy& answer = updated.isEmpty() ? added : updated;
        QVERIFY(!answer.first().last().toBool());
        QVERIFY(!answer.first().first().value<BaseNodePtr>());
        QCOMPARE(be.snapshot(), before);
        // The refusal goes to the asking front end only; both keep being served.
        QSignalSpy list(&other.zdl, &ZDLCommunications::list);
        QVERIFY(other.zdl.listRequest());
        QVERIFY(list.wait(5000));
        QCOMPARE(otherUpdated.count() + otherAdded.count(), 0);
    }

    void malformedMessagesIgnored()
    {
        BackEnd be;
        FrontEnd fe(*be.f.hub, 1);
        const QByteArray before = be.snapshot();
        const QStringList operations { "getRequest", "listRequest", "loadRequest", "unloadRequest",
            "saveRequest", "updateNodeRequest", "moveNodeRequest", "newNodeRequest", "removeNodeRequest",
            "resetStatesRequest", "unknownRequest" };
        for (const QString& op : operations) {
            be.f.hub->deliver(
                1, QStringLiteral("zdl."), QByteArray("\x00\x00\x00\x09zz", 6), fe.zdl.requesterId(), op);
            be.f.hub->deliver(1, QStringLiteral("zdl."), QByteArray(33, '\xff'), fe.zdl.requesterId(), op);
        }
        QSignalSpy list(&fe.zdl, &ZDLCommunications::list);
        QVERIFY(fe.zdl.listRequest());
        QVERIFY(list.wait(5000));
        QCOMPARE(list.count(), 1);
        QCOMPARE(be.snapshot(), before);
    }

    void unloadRefusesUnsavedFiles()
    {
        BackEnd be;
        FrontEnd fe(*be.f.hub, 1);
        QSignalSpy logs(be.f.engine.get(), &Engine::logSent);
        QVERIFY(be.f.engine->enableNode(be.fileId, 6, false));
        QSignalSpy unloaded(&fe.zdl, &ZDLCommunications::unload);
        QVERIFY(fe.zdl.unloadRequest(be.fileId));
        QVERIFY(unloaded.wait(5000));
        QVERIFY(!unloaded.first().at(1).toBool());
        QVERIFY(be.tree().file(be.fileId));
        QVERIFY(!logs.isEmpty());
        QVERIFY(logs.last().at(2).toString().contains(QStringLiteral("has unsaved changes; save it first")));

        QSignalSpy saved(&fe.zdl, &ZDLCommunications::save);
        QVERIFY(fe.zdl.saveRequest(QString()));
        QVERIFY(saved.wait(5000));
        QVERIFY(saved.first().at(1).toBool());
        QVERIFY(fe.zdl.unloadRequest(be.fileId));
        QTRY_COMPARE(unloaded.count(), 2);
        QVERIFY(unloaded.last().at(1).toBool());
        QVERIFY(!be.tree().file(be.fileId));
        QVERIFY(be.f.settings->openFiles().isEmpty());
    }

    void loadedFilesGetIdsAndAHomeOfTheirOwn()
    {
        BackEnd be;
        FrontEnd fe(*be.f.hub, 1);
        FrontEnd other(*be.f.hub, 2);
        FileNodePtr file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
        file->setName(QStringLiteral("New File"));
        // Imported twice: the same file id as the open file. The path is the front end's.
        file->setFileId(be.fileId);
        file->setFilename(QStringLiteral("/tmp/../etc/elsewhere.zdl"));
        BaseNodePtr first = BaseNode::create(BaseNode::GroupNodeType);
        first->setId(1);
        BaseNode::addChild(file, first);
        BaseNode::addChild(file, BaseNode::create(BaseNode::GroupNodeType)); // id 0
        BaseNodePtr twin = BaseNode::create(BaseNode::GroupNodeType);
        twin->setId(1);
        BaseNode::addChild(file, twin);

        QSignalSpy list(&other.zdl, &ZDLCommunications::list);
        QVERIFY(fe.zdl.loadRequest(file));
        QVERIFY(list.wait(5000));
        const QStringList ids = list.first().first().toStringList();
        QCOMPARE(ids.size(), 2);
        QCOMPARE(ids.first(), be.fileId);
        const QString newId = ids.last();
        QVERIFY(newId != be.fileId);
        const FileNodePtr stored = be.tree().file(newId);
        QVERIFY(stored);
        QVERIFY(stored->filename().isEmpty());
        QSet<quint64> seen;
        for (const BaseNodePtr& child : stored->childNodes()) {
            QVERIFY(child->id() != 0);
            QVERIFY(!seen.contains(child->id()));
            seen.insert(child->id());
        }
        QVERIFY(be.tree().isUnSaved(newId));

        QSignalSpy saved(&fe.zdl, &ZDLCommunications::save);
        QVERIFY(fe.zdl.saveRequest(newId));
        QVERIFY(saved.wait(5000));
        QVERIFY(saved.first().at(1).toBool());
        const QString home = be.f.engine->zdlService()->defaultPath(newId);
        QCOMPARE(stored->filename(), home);
        QVERIFY(home.startsWith(be.f.dataDir()));
        QVERIFY(QFile::exists(home));
        QCOMPARE(QFile::permissions(home) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());
        QCOMPARE(be.f.settings->openFiles(), (QStringList { be.path, home }));
    }

    void statesAndEngineChangesReachFrontEnds()
    {
        BackEnd be;
        FrontEnd fe(*be.f.hub, 1);
        QSignalSpy reset(&fe.zdl, &ZDLCommunications::resetStates);
        QVERIFY(fe.zdl.resetStatesRequest(be.fileId));
        QVERIFY(reset.wait(5000));
        QCOMPARE(reset.first().first().toString(), be.fileId);

        QSignalSpy updated(&fe.zdl, &ZDLCommunications::update);
        QVERIFY(be.f.engine->enableNode(be.fileId, 3, false));
        QVERIFY(updated.wait(5000));
        const BaseNodePtr node = updated.first().at(0).value<BaseNodePtr>();
        QVERIFY(node);
        QVERIFY(!node->enabled());
        QCOMPARE(updated.first().at(1).toString(), QString());
        QCOMPARE(updated.first().at(3).toULongLong(), quint64(3));
        QVERIFY(updated.first().at(4).toBool());
    }
};

QTEST_MAIN(TstZdlService)
#include "tst_zdlservice.moc"
