#include "dynamicuimodel.h"
#include "dynamicuinode.h"
#include "frontendfixture.h"

#include "zandor/izandoraction.h"

#include <QIcon>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace
{
// The model's rows as text: "name" for an entry, "name[...]" for a folder with its rows.
QString dump(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const auto* node = static_cast<const DynamicUINode*>(index.internalPointer());
        QString text = index.data().toString();
        if (node->folder())
            text += QLatin1Char('[') + dump(model, index) + QLatin1Char(']');
        else if (model.rowCount(index) > 0)
            text += QLatin1Char('{') + dump(model, index) + QLatin1Char('}');
        rows.append(text);
    }
    return rows.join(QLatin1Char(','));
}

// Every row's index leads back to its parent, and rows hold the same node wherever asked.
bool consistent(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (!index.isValid() || model.parent(index) != parent || index.row() != row)
            return false;
        if (model.index(row, 0, parent).internalPointer() != index.internalPointer())
            return false;
        if (!consistent(model, index))
            return false;
    }
    return !model.index(model.rowCount(parent), 0, parent).isValid();
}

DynamicUINode* entry(const QString& path, int type = 1, int subType = 1, int nodeType = 3)
{
    auto* node = new DynamicUINode;
    node->setFullName(path);
    node->setActionType(type);
    node->setActionSubType(subType);
    node->setNodeType(nodeType);
    return node;
}

void collectGarbage()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

class tst_DynamicUIModel : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { collectGarbage(); }

    void nodeSettersReportOnlyChanges()
    {
        DynamicUINode node;
        QSignalSpy names(&node, &DynamicUINode::nameChanged);
        QSignalSpy fullNames(&node, &DynamicUINode::fullNameChanged);
        QSignalSpy types(&node, &DynamicUINode::actionTypeChanged);
        QSignalSpy subTypes(&node, &DynamicUINode::actionSubTypeChanged);
        QSignalSpy folders(&node, &DynamicUINode::folderChanged);
        QCOMPARE(node.nodeType(), 3);
        QCOMPARE(node.folder(), false);

        for (int round = 0; round < 2; ++round) {
            node.setName(QStringLiteral("Lamp"));
            node.setFullName(QStringLiteral("X10/Lamp"));
            node.setActionType(4);
            node.setActionSubType(18);
            node.setFolder(true);
            node.setNodeType(7);
        }
        QCOMPARE(names.count(), 1);
        QCOMPARE(names.first().first().toString(), QStringLiteral("Lamp"));
        QCOMPARE(fullNames.count(), 1);
        QCOMPARE(types.count(), 1);
        QCOMPARE(types.first().first().toInt(), 4);
        QCOMPARE(subTypes.count(), 1);
        QCOMPARE(folders.count(), 1);
        QCOMPARE(node.nodeType(), 7);
        // The four values are properties, reachable by name.
        QCOMPARE(node.property("fullName").toString(), QStringLiteral("X10/Lamp"));
        QCOMPARE(node.property("actionSubType").toInt(), 18);
    }

    void addNodeFilesPaths_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QList<bool>>("added");

        QTest::newRow("no slash") << QStringList { QStringLiteral("Lamp") } << QStringLiteral("Lamp")
                                  << QList<bool> { true };
        QTest::newRow("shared folder")
            << QStringList { QStringLiteral("X10/On"), QStringLiteral("X10/Off"), QStringLiteral("X10/On") }
            << QStringLiteral("X10[On,Off]") << QList<bool> { true, true, false };
        QTest::newRow("order of first appearance")
            << QStringList { QStringLiteral("b/z"), QStringLiteral("a/y"), QStringLiteral("b/x") }
            << QStringLiteral("b[z,x],a[y]") << QList<bool> { true, true, true };
        QTest::newRow("trailing slash") << QStringList { QStringLiteral("Folder/") }
                                        << QStringLiteral("Folder[]") << QList<bool> { true };
        QTest::newRow("deep") << QStringList { QStringLiteral("a/b/c"), QStringLiteral("a/d") }
                              << QStringLiteral("a[b[c],d]") << QList<bool> { true, true };
        QTest::newRow("case matters") << QStringList { QStringLiteral("X/a"), QStringLiteral("x/A") }
                                      << QStringLiteral("X[a],x[A]") << QList<bool> { true, true };
        QTest::newRow("path ending at a folder") << QStringList { QStringLiteral("a/b"), QStringLiteral("a") }
                                                 << QStringLiteral("a[b]") << QList<bool> { true, false };
        QTest::newRow("empty components kept")
            << QStringList { QStringLiteral("a//b") } << QStringLiteral("a[[b]]") << QList<bool> { true };
        QTest::newRow("entry below an entry") << QStringList { QStringLiteral("a"), QStringLiteral("a/b") }
                                              << QStringLiteral("a{b}") << QList<bool> { true, true };
    }

    void addNodeFilesPaths()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, tree);
        QFETCH(QList<bool>, added);

        DynamicUIModel model(QStringLiteral(":/treeIcons/icons/wrench.png"));
        QList<QPointer<DynamicUINode>> nodes;
        for (int i = 0; i < paths.size(); ++i) {
            DynamicUINode* node = entry(paths.at(i), 10 + i);
            nodes.append(node);
            QCOMPARE(model.addNode(node), added.at(i));
        }
        QCOMPARE(dump(model), tree);
        QVERIFY(consistent(model));
        collectGarbage();
        for (int i = 0; i < paths.size(); ++i) {
            // The model owns every node it was given: shown ones as rows, the rest are gone.
            QCOMPARE(!nodes.at(i).isNull(), added.at(i));
            if (added.at(i)) {
                QCOMPARE(nodes.at(i)->folder(), false);
                QCOMPARE(nodes.at(i)->name(), paths.at(i).section(QLatin1Char('/'), -1));
                QCOMPARE(nodes.at(i)->actionType(), 10 + i);
            }
        }
    }

    void rowsAnnouncedOneByOne()
    {
        DynamicUIModel model { QString() };
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.addNode(entry(QStringLiteral("a/b/c")));
        QCOMPARE(inserted.count(), 3);
        // Top level first, then each level below the row inserted before it.
        QCOMPARE(inserted.at(0).at(0).value<QModelIndex>(), QModelIndex());
        QCOMPARE(inserted.at(1).at(0).value<QModelIndex>().data().toString(), QStringLiteral("a"));
        QCOMPARE(inserted.at(2).at(0).value<QModelIndex>().data().toString(), QStringLiteral("b"));
        model.addNode(entry(QStringLiteral("a/d")));
        QCOMPARE(inserted.count(), 4);
        QCOMPARE(inserted.at(3).at(1).toInt(), 1);
        QCOMPARE(inserted.at(3).at(2).toInt(), 1);
    }

    void addNodeRefusesNull()
    {
        DynamicUIModel model { QString() };
        QTest::ignoreMessage(QtDebugMsg, "DynamicUIModel::addNode / no node.");
        QVERIFY(!model.addNode(nullptr));
        QCOMPARE(model.rowCount(), 0);
    }

    void queries()
    {
        DynamicUIModel model(QStringLiteral(":/treeIcons/icons/question_and_answer.png"));
        model.setHeader(QStringLiteral("Available Conditionals"));
        model.addNode(entry(QStringLiteral("Test/Condition")));
        const QModelIndex folder = model.index(0, 0);
        const QModelIndex leaf = model.index(0, 0, folder);
        QVERIFY(folder.isValid() && leaf.isValid());

        QCOMPARE(model.columnCount(), 1);
        QCOMPARE(model.rowCount(model.index(0, 0).sibling(0, 0)), 1);
        QVERIFY(!model.index(1, 0).isValid());
        QVERIFY(!model.index(-1, 0).isValid());
        QVERIFY(!model.index(0, 1).isValid());
        QCOMPARE(model.parent(leaf), folder);
        QVERIFY(!model.parent(folder).isValid());
        QVERIFY(!model.parent(QModelIndex()).isValid());
        QCOMPARE(leaf.data(Qt::DisplayRole).toString(), QStringLiteral("Condition"));
        QVERIFY(!leaf.data(Qt::ToolTipRole).isValid());
        QVERIFY(!model.data(QModelIndex()).isValid());
        QCOMPARE(leaf.data(Qt::DecorationRole).type(), QVariant::Icon);

        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Available Conditionals"));
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
        QVERIFY(!model.headerData(1, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

        QCOMPARE(model.flags(folder), Qt::ItemFlags(Qt::ItemIsEnabled));
        QCOMPARE(model.flags(leaf), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        QCOMPARE(model.flags(QModelIndex()), Qt::ItemFlags(Qt::ItemIsEnabled));
        QCOMPARE(model.supportedDropActions(), Qt::DropActions(Qt::MoveAction));
        QCOMPARE(model.mimeTypes(), QStringList { QStringLiteral("application/command_new") });
    }

    void setHeaderIsSilent()
    {
        qRegisterMetaType<Qt::Orientation>();
        DynamicUIModel model { QString() };
        QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
        model.setHeader(QStringLiteral("Available Actions"));
        QCOMPARE(header.count(), 0);
        QCOMPARE(model.header(), QStringLiteral("Available Actions"));
    }

    void dragBytes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("subType");
        QTest::addColumn<int>("nodeType");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("command of four letters") << 4 << 18 << 3 << QStringLiteral("X10/Lamp")
                                                 << QByteArray::fromHex("0000000000000004"
                                                                        "0000000000000012"
                                                                        "0000000000000003"
                                                                        "00000008"
                                                                        "004c0061006d0070");
        QTest::newRow("conditional, negative type widened with its sign")
            << -2 << 0x7fffffff << 7 << QStringLiteral("Ü")
            << QByteArray::fromHex("fffffffffffffffe"
                                   "000000007fffffff"
                                   "0000000000000007"
                                   "00000002"
                                   "00dc");
        // A fresh node's name is null, and an empty name compares equal to it, so the entry
        // under a trailing slash keeps the null name and its marker.
        QTest::newRow("empty name of a trailing slash") << 9001 << 1 << 3 << QStringLiteral("Test/")
                                                        << QByteArray::fromHex("0000000000002329"
                                                                               "0000000000000001"
                                                                               "0000000000000003"
                                                                               "ffffffff");
    }

    void dragBytes()
    {
        QFETCH(int, type);
        QFETCH(int, subType);
        QFETCH(int, nodeType);
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);

        DynamicUIModel model { QString() };
        model.addNode(entry(path, type, subType, nodeType));
        QModelIndex leaf = model.index(0, 0);
        while (model.rowCount(leaf) > 0)
            leaf = model.index(0, 0, leaf);
        std::unique_ptr<QMimeData> mime(model.mimeData({ leaf }));
        QVERIFY(mime);
        QCOMPARE(mime->formats(), QStringList { QStringLiteral("application/command_new") });
        QCOMPARE(mime->data(QStringLiteral("application/command_new")), bytes);
    }

    void nullNameIsMarked()
    {
        DynamicUINode node;
        QCOMPARE(DynamicUIModel::encode(&node).mid(24), QByteArray::fromHex("ffffffff"));
    }

    void dragTakesFirstEntry()
    {
        DynamicUIModel model { QString() };
        model.addNode(entry(QStringLiteral("F/First"), 1));
        model.addNode(entry(QStringLiteral("F/Second"), 2));
        const QModelIndex folder = model.index(0, 0);
        const QModelIndex first = model.index(0, 0, folder);
        const QModelIndex second = model.index(1, 0, folder);

        std::unique_ptr<QMimeData> none(model.mimeData({ folder, QModelIndex() }));
        QVERIFY(!none);
        std::unique_ptr<QMimeData> mime(model.mimeData({ QModelIndex(), folder, second, first }));
        QVERIFY(mime);
        QCOMPARE(mime->data(DynamicUIModel::mimeType()).left(8), QByteArray::fromHex("0000000000000002"));
    }

    void clearEmptiesAndDeletesLater()
    {
        DynamicUIModel model { QString() };
        model.setHeader(QStringLiteral("Available Actions"));
        QPointer<DynamicUINode> node = entry(QStringLiteral("a/b"));
        model.addNode(node);
        QPointer<QObject> folder = static_cast<QObject*>(model.index(0, 0).internalPointer());
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        model.clear();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Available Actions"));
        // Still alive until the event loop runs: a view may be in the middle of using them.
        QVERIFY(node && folder);
        collectGarbage();
        QVERIFY(!node && !folder);

        model.addNode(entry(QStringLiteral("a/b")));
        QCOMPARE(dump(model), QStringLiteral("a[b]"));
    }

    void otherChildrenAreNoRows()
    {
        DynamicUIModel model { QString() };
        auto* other = new QObject(&model);
        model.addNode(entry(QStringLiteral("x")));
        QCOMPARE(model.rowCount(), 1);
        model.clear();
        collectGarbage();
        QCOMPARE(other->parent(), &model);
    }

    // The test plug-in's actions, filed the way the palettes are rebuilt.
    void testPluginActions()
    {
        FrontEndFixture fixture;
        auto client = fixture.makeClient();
        PluginManager& plugins = client->core->pluginManager();
        plugins.setPluginDirectory(QStringLiteral(ZANDOR_TEST_PLUGIN_DIR));
        plugins.loadPlugins(true);
        plugins.loadDevice(FrontEndFixture::testDeviceId, true);

        DynamicUIModel actions(QStringLiteral(":/treeIcons/icons/wrench.png"));
        DynamicUIModel conditionals(QStringLiteral(":/treeIcons/icons/question_and_answer.png"));
        for (const QSharedPointer<IZandorAction>& action : plugins.actions()) {
            auto* node = new DynamicUINode;
            int nodeType = 0;
            node->setFullName(action->name(&nodeType));
            node->setActionType(action->actionType());
            node->setActionSubType(action->actionSubType());
            node->setNodeType(nodeType);
            QVERIFY(nodeType == 3 || nodeType == 7);
            QVERIFY((nodeType == 3 ? actions : conditionals).addNode(node));
        }
        QCOMPARE(dump(actions), QStringLiteral("Test[Command]"));
        QCOMPARE(dump(conditionals), QStringLiteral("Test[Condition]"));

        const QModelIndex command = actions.index(0, 0, actions.index(0, 0));
        std::unique_ptr<QMimeData> mime(actions.mimeData({ command }));
        QVERIFY(mime);
        QByteArray bytes = mime->data(DynamicUIModel::mimeType());
        QDataStream stream(bytes);
        qint64 type = 0, subType = 0, nodeType = 0;
        QString name;
        stream >> type >> subType >> nodeType >> name;
        QCOMPARE(quint64(type), FrontEndFixture::testDeviceId);
        QCOMPARE(subType, qint64(1));
        QCOMPARE(nodeType, qint64(3));
        QCOMPARE(name, QStringLiteral("Command"));
        QVERIFY(stream.atEnd());
        plugins.unloadPlugins();
    }
};

QTEST_MAIN(tst_DynamicUIModel)
#include "tst_dynamicuimodel.moc"
