#include "nodefixtures.h"

#include "shared/nodes.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace Nortavex;
using NodeFixtures::makeNode;

typedef std::function<void(BaseNodePtr)> Change;
Q_DECLARE_METATYPE(Change)

class tst_Nodes : public QObject
{
    Q_OBJECT
private slots:
    void changeReportsOnce_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<Change>("change");
        auto row = [](const char* name, int kind, Change c) { QTest::newRow(name) << kind << c; };
        row("id", BaseNode::GroupNodeType, [](BaseNodePtr n) { n->setId(99); });
        row("name", BaseNode::GroupNodeType, [](BaseNodePtr n) { n->setName(QStringLiteral("other")); });
        row("enabled", BaseNode::MacroEventNodeType, [](BaseNodePtr n) { n->setEnabled(true); });
        row("comment", BaseNode::EventNodeType, [](BaseNodePtr n) { n->setComment(QStringLiteral("c")); });
        row("emailOnError", BaseNode::GroupNodeType, [](BaseNodePtr n) { n->setEmailOnError(false); });
        row("fileId", BaseNode::FileNodeType,
            [](BaseNodePtr n) { n.staticCast<FileNode>()->setFileId(QStringLiteral("{x}")); });
        row("command type", BaseNode::CommandNodeType,
            [](BaseNodePtr n) { n.staticCast<CommandNode>()->setActionType(1); });
        row("command subtype", BaseNode::CommandNodeType,
            [](BaseNodePtr n) { n.staticCast<CommandNode>()->setActionSubType(1); });
        row("command action", BaseNode::CommandNodeType,
            [](BaseNodePtr n) { n.staticCast<CommandNode>()->action()->setiValue3(QStringLiteral("9")); });
        row("command action id", BaseNode::CommandNodeType,
            [](BaseNodePtr n) { n.staticCast<CommandNode>()->action()->setlValue1(1); });
        row("command target", BaseNode::CommandNodeType,
            [](BaseNodePtr n) { n.staticCast<CommandNode>()->target()->setSession(QStringLiteral("*")); });
        row("command state", BaseNode::CommandNodeType,
            [](BaseNodePtr n) { n.staticCast<CommandNode>()->state()->setBegin(1); });
        row("condition action", BaseNode::ConditionalNodeType,
            [](BaseNodePtr n) { n.staticCast<ConditionalNode>()->action()->setFileGUID2(QString()); });
        row("condition target", BaseNode::ConditionalNodeType,
            [](BaseNodePtr n) { n.staticCast<ConditionalNode>()->target()->setMatchBy(1); });
        row("condition type", BaseNode::ConditionalNodeType,
            [](BaseNodePtr n) { n.staticCast<ConditionalNode>()->setActionType(2); });
        row("macro state", BaseNode::MacroCommandNodeType,
            [](BaseNodePtr n) { n.staticCast<MacroCommandNode>()->state()->setInvert(false); });
        row("event device", BaseNode::EventNodeType,
            [](BaseNodePtr n) { n.staticCast<EventNode>()->setDevice(3); });
        row("event string", BaseNode::EventNodeType,
            [](BaseNodePtr n) { n.staticCast<EventNode>()->setEventString(QStringLiteral("e")); });
        row("event regexp", BaseNode::EventNodeType,
            [](BaseNodePtr n) { n.staticCast<EventNode>()->setUseRegExp(false); });
        row("event anti-repeat", BaseNode::EventNodeType,
            [](BaseNodePtr n) { n.staticCast<EventNode>()->setAntiRepeat(0); });
        row("event invert", BaseNode::EventNodeType,
            [](BaseNodePtr n) { n.staticCast<EventNode>()->setInvert(false); });
        row("event keyMod", BaseNode::EventNodeType,
            [](BaseNodePtr n) { n.staticCast<EventNode>()->setKeyMod(2); });
    }

    void changeReportsOnce()
    {
        QFETCH(int, kind);
        QFETCH(Change, change);
        BaseNodePtr node = makeNode(kind, 5);
        QSignalSpy spy(node.data(), &BaseNode::nodeDataChanged);
        change(node);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<void*>(), static_cast<void*>(node.data()));
        change(node); // the same value again is no change
        QCOMPARE(spy.count(), 1);
    }

    void renameReportsName()
    {
        BaseNodePtr node = makeNode(BaseNode::GroupNodeType, 1);
        QSignalSpy names(node.data(), &BaseNode::nameChanged);
        node->setName(QStringLiteral("Lamp On"));
        QCOMPARE(names.count(), 1);
        QCOMPARE(names.at(0).at(0).toString(), QStringLiteral("Lamp On"));
    }

    void assignCopiesContentWithOneReport_data()
    {
        QTest::addColumn<int>("kind");
        for (int kind = BaseNode::FileNodeType; kind <= BaseNode::ConditionalNodeType; ++kind)
            QTest::newRow(qPrintable(QString::number(kind))) << kind;
    }

    void assignCopiesContentWithOneReport()
    {
        QFETCH(int, kind);
        BaseNodePtr inner;
        FileNodePtr file = NodeFixtures::fileWith(kind, &inner);
        BaseNodePtr source = makeNode(kind, 77);
        source->setName(QStringLiteral("copy"));
        source->setEnabled(true);
        if (auto f = source.dynamicCast<FileNode>())
            f->setFileId(file->fileId());
        // A bare node of the same kind, as an editor's working copy starts.
        BaseNodePtr blank = BaseNode::create(kind);
        const quint64 id = inner->id();
        const int children = inner->childCount();
        QSignalSpy spy(inner.data(), &BaseNode::nodeDataChanged);
        inner->assign(source);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(inner->id(), id); // identity stays
        QCOMPARE(inner->childCount(), children);
        inner->setId(77);
        QString where;
        QVERIFY2(NodeFixtures::sameObject(inner.data(), source.data(), where, QString()), qPrintable(where));
        inner->assign(blank);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(inner->name(), QString());
    }

    void treeLinks()
    {
        BaseNodePtr file = makeNode(BaseNode::FileNodeType, 0);
        BaseNodePtr a = makeNode(BaseNode::GroupNodeType, 1);
        BaseNodePtr b = makeNode(BaseNode::GroupNodeType, 2);
        BaseNodePtr c = makeNode(BaseNode::CommandNodeType, 3);
        QVERIFY(file->addChild(file, a)); // called through an instance, as the front end does
        QVERIFY(BaseNode::addChild(file, b));
        QVERIFY(BaseNode::addChild(a, c));
        QCOMPARE(a->nextSibling(), b);
        QVERIFY(!b->nextSibling());
        QCOMPARE(c->parent(), a);
        QCOMPARE(c->parent()->parent(), file);
        QCOMPARE(c->fileId(), file->fileId());

        QVERIFY(!BaseNode::addChild(c, a)); // a loop
        QVERIFY(!BaseNode::addChild(a, a));
        QVERIFY(!BaseNode::addChild(a, BaseNodePtr()));

        QVERIFY(BaseNode::insertChild(file, 0, b)); // move within the same parent
        QCOMPARE(file->childNodes(), (QList<BaseNodePtr> { b, a }));
        QVERIFY(BaseNode::addChild(b, c)); // move to another parent
        QCOMPARE(a->childCount(), 0);
        QCOMPARE(c->parent(), b);
        c->detach();
        QVERIFY(!c->parent());
        QCOMPARE(b->childCount(), 0);
    }

    void treeIsOwnedFromTheRootDown()
    {
        QWeakPointer<BaseNode> weakChild;
        QWeakPointer<BaseNode> weakFile;
        {
            FileNodePtr file = NodeFixtures::fullTree();
            weakFile = file;
            weakChild = file->childNodes().first()->childNodes().first();
            QVERIFY(weakChild.toStrongRef());
        }
        QVERIFY(!weakFile.toStrongRef());
        QVERIFY(!weakChild.toStrongRef());

        // A child kept elsewhere outlives its parent and no longer has one.
        BaseNodePtr kept;
        {
            FileNodePtr file = NodeFixtures::fullTree();
            kept = file->childNodes().first();
        }
        QVERIFY(!kept->parent());
        QVERIFY(kept->fileId().isEmpty());
    }

    void cloneCopiesTheSubtree()
    {
        FileNodePtr file = NodeFixtures::fullTree();
        BaseNodePtr copy = file->clone(true);
        QString where;
        QVERIFY2(NodeFixtures::sameTree(file, copy, where), qPrintable(where));
        QCOMPARE(file->clone(false)->childCount(), 0);
    }

    void treeQueries()
    {
        ZDLTree tree;
        FileNodePtr file = NodeFixtures::fullTree();
        file->setName(QStringLiteral("F"));
        QVERIFY(tree.addFile(file));
        QVERIFY(!tree.addFile(file)); // same file id twice
        QVERIFY(!tree.addFile(FileNodePtr(new FileNode))); // no file id
        QCOMPARE(tree.files().size(), 1);

        BaseNodePtr conditioned = tree.find(file->fileId(), 9);
        QVERIFY(conditioned);
        QCOMPARE(conditioned->nodeType(), int(BaseNode::CommandNodeType));
        QVERIFY(!tree.find(file->fileId(), 999));
        QVERIFY(!tree.find(QStringLiteral("{nope}"), 9));
        QCOMPARE(tree.lookup(conditioned.data()), conditioned);
        QVERIFY(!tree.lookup(nullptr));
        int unknown = 0;
        QVERIFY(!tree.lookup(&unknown));
        QCOMPARE(ZDLTree::getFileId(conditioned), file->fileId());
        QCOMPARE(ZDLTree::getFileId(BaseNodePtr()), QString());

        QStringList names;
        for (BaseNodePtr n = conditioned; n && n->nodeType() != 0; n = n->parent())
            names.prepend(n->name());
        QCOMPARE(tree.pathName(conditioned), names.join(QLatin1Char('/')));
        QVERIFY(tree.pathName(conditioned).startsWith(QStringLiteral("F/")));

        QList<quint64> order;
        tree.visit([&](BaseNodePtr n) {
            order.append(n->id());
            return true;
        });
        QCOMPARE(order, (QList<quint64> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12 }));
        order.clear();
        tree.visit([&](BaseNodePtr n) {
            order.append(n->id());
            return n->id() != 4;
        });
        QCOMPARE(order, (QList<quint64> { 0, 1, 2, 3, 4 }));
        order.clear();
        tree.visit(
            [&](BaseNodePtr n) {
                order.append(n->id());
                return true;
            },
            tree.find(file->fileId(), 8));
        QCOMPARE(order, (QList<quint64> { 8, 9 }));

        QVERIFY(tree.removeFile(file->fileId()));
        QVERIFY(!tree.removeFile(file->fileId()));
        QVERIFY(!tree.find(file->fileId(), 9));
        QVERIFY(!file->parent());
    }

    void idsAreNeverReused()
    {
        ZDLTree tree;
        FileNodePtr file = NodeFixtures::fullTree(); // ids up to 12, counter at 4000
        file->setLastId(0);
        QVERIFY(tree.addFile(file));
        const quint64 first = tree.nextId(file->fileId());
        QCOMPARE(first, quint64(13));
        // Removing the node with the highest id does not give its id back.
        BaseNodePtr last = tree.find(file->fileId(), 12);
        last->detach();
        QCOMPARE(tree.nextId(file->fileId()), quint64(14));
        QCOMPARE(tree.nextId(QStringLiteral("{unknown}")), quint64(0));

        BaseNodePtr pasted = tree.find(file->fileId(), 1)->clone(true);
        QVERIFY(ZDLTree::assignNewIds(file, pasted));
        QList<quint64> ids;
        tree.visit(
            [&](BaseNodePtr n) {
                ids.append(n->id());
                return true;
            },
            pasted);
        QCOMPARE(ids.first(), quint64(15));
        QCOMPARE(ids.last(), quint64(15 + ids.size() - 1));

        file->setLastId(FileNode::MaxNodeId - 1);
        QCOMPARE(tree.nextId(file->fileId()), FileNode::MaxNodeId);
        QCOMPARE(tree.nextId(file->fileId()), quint64(0)); // ids stay below 2^31
        QVERIFY(!ZDLTree::assignNewIds(file, pasted));
    }

    void unsavedState()
    {
        ZDLTree tree;
        QSignalSpy spy(&tree, &ZDLTree::unSavedChanged);
        tree.setUnSaved(QStringLiteral("a"), true);
        tree.setUnSaved(QStringLiteral("b"), true);
        tree.setUnSaved(QStringLiteral("a"), false);
        QCOMPARE(spy.count(), 1);
        QVERIFY(tree.isUnSaved(QStringLiteral("b")));
        tree.setUnSaved(QStringLiteral("b"), false);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
    }

    // The engine reads the kind without the virtual call: every kind, made either way or
    // cloned, keeps the one nodeType() gives.
    void storedKindIsTheKind_data()
    {
        QTest::addColumn<int>("kind");
        const QMetaEnum kinds
            = BaseNode::staticMetaObject.enumerator(BaseNode::staticMetaObject.indexOfEnumerator("NodeType"));
        for (int i = 0; i < kinds.keyCount(); ++i)
            QTest::newRow(kinds.key(i)) << kinds.value(i);
    }

    void storedKindIsTheKind()
    {
        QFETCH(int, kind);
        const BaseNodePtr made = BaseNode::create(kind);
        QVERIFY(made);
        QCOMPARE(made->nodeType(), kind);
        QCOMPARE(made->storedNodeType(), kind);
        const BaseNodePtr copy = made->clone(false);
        QCOMPARE(copy->storedNodeType(), kind);
        if (kind == BaseNode::FileNodeType) {
            const FileNodePtr file(new FileNode);
            QCOMPARE(file->storedNodeType(), kind);
        }
    }

    void metaTypesAreDeclared()
    {
        QVERIFY(qMetaTypeId<BaseNodePtr>() > 0);
        QVERIFY(qMetaTypeId<CommandNodePtr>() > 0);
        QVERIFY(qMetaTypeId<EventPtr>() > 0);
        QVERIFY(qMetaTypeId<QList<EventPtr>>() > 0);
        QVERIFY(qMetaTypeId<ZDLTree::AttachMode>() > 0);
        QCOMPARE(
            BaseNode::staticMetaObject.enumerator(BaseNode::staticMetaObject.indexOfEnumerator("NodeType"))
                .keyCount(),
            8);
    }
};

QTEST_GUILESS_MAIN(tst_Nodes)
#include "tst_nodes.moc"
