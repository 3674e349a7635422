#include "dynamicuimodel.h"
#include "dynamicuinode.h"
#include "zdltreeview.h"

#include "commonui/zdltreemodel.h"
#include "shared/commandnode.h"
#include "shared/filenode.h"
#include "shared/groupnode.h"
#include "shared/metatypes.h"
#include "shared/zdltree.h"

#include <QDragMoveEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

using namespace Nortavex;

Q_DECLARE_METATYPE(Nortavex::ZDLTree::AttachMode)

class tst_ZDLTreeView : public QObject
{
    Q_OBJECT

private:
    ZDLTree m_tree;
    BaseNodePtr m_group;
    BaseNodePtr m_command;

    // A palette entry dragged onto the tree.
    static std::unique_ptr<QMimeData> paletteDrag(DynamicUIModel& palette)
    {
        auto* node = new DynamicUINode;
        node->setFullName(QStringLiteral("Test/Command"));
        node->setActionType(9001);
        node->setActionSubType(1);
        node->setNodeType(3);
        palette.addNode(node);
        const QModelIndex entry = palette.index(0, 0, palette.index(0, 0));
        return std::unique_ptr<QMimeData>(palette.mimeData({ entry }));
    }

    static void dragOver(ZDLTreeView& view, const QPoint& pos, const QMimeData* mime)
    {
        // As a real drag does: the widget under the cursor is entered first, then moved over.
        QDragEnterEvent enter(pos, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &enter);
        QDragMoveEvent move(pos, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
        // Leaving again, so that no drag state outlives the view.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(view.viewport(), &leave);
    }

    // The view on its whole tree, open and shown, accepting drags.
    static void showForDragging(ZDLTreeView& view, ZDLTreeModel& model)
    {
        view.setModel(&model);
        view.setDragDropMode(QAbstractItemView::DragDrop);
        view.resize(300, 300);
        view.expandAll();
        view.show();
    }

private slots:
    void initTestCase()
    {
        registerMetaTypes();
        qRegisterMetaType<ZDLTree::AttachMode>();
        auto file = QSharedPointer<FileNode>::create();
        file->setFileId(QStringLiteral("{view-test}"));
        file->setName(QStringLiteral("file"));
        m_group = BaseNode::create(BaseNode::GroupNodeType);
        m_group->setId(1);
        m_group->setName(QStringLiteral("group"));
        m_command = BaseNode::create(BaseNode::CommandNodeType);
        m_command->setId(2);
        m_command->setName(QStringLiteral("command"));
        QVERIFY(BaseNode::addChild(file, m_group));
        QVERIFY(BaseNode::addChild(m_group, m_command));
        QVERIFY(m_tree.addFile(file));
    }

    void attachModeOfRect_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<ZDLTree::AttachMode>("mode");
        // A row drawn from y 10 to 29 (bottom() is 29).
        QTest::newRow("top pixel") << 10 << ZDLTree::Before;
        QTest::newRow("second pixel") << 11 << ZDLTree::Before;
        QTest::newRow("third pixel") << 12 << ZDLTree::Into;
        QTest::newRow("middle") << 20 << ZDLTree::Into;
        QTest::newRow("third pixel from the bottom") << 27 << ZDLTree::Into;
        QTest::newRow("second pixel from the bottom") << 28 << ZDLTree::After;
        QTest::newRow("bottom pixel") << 29 << ZDLTree::After;
    }

    void attachModeOfRect()
    {
        QFETCH(int, y);
        QFETCH(ZDLTree::AttachMode, mode);
        QCOMPARE(ZDLTreeView::attachModeAt(QRect(0, 10, 100, 20), y), mode);
    }

    // The tree model learns where a drop would attach and makes the palette's node there.
    void dragOverRowsTellsTheModel_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("fromTop");
        QTest::addColumn<ZDLTree::AttachMode>("mode");
        QTest::newRow("top edge of the group") << 0 << 0 << ZDLTree::Before;
        QTest::newRow("middle of the group") << 0 << 1000 << ZDLTree::Into;
        QTest::newRow("bottom edge of the group") << 0 << -1 << ZDLTree::After;
        QTest::newRow("top edge of the command") << 1 << 1 << ZDLTree::Before;
        QTest::newRow("bottom edge of the command") << 1 << -2 << ZDLTree::After;
    }

    void dragOverRowsTellsTheModel()
    {
        QFETCH(int, row);
        QFETCH(int, fromTop);
        QFETCH(ZDLTree::AttachMode, mode);

        ZDLTreeModel model(&m_tree);
        ZDLTreeView view;
        showForDragging(view, model);
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QModelIndex file = model.index(0, 0);
        const QModelIndex group = model.index(0, 0, file);
        const QModelIndex target = row == 0 ? group : model.index(0, 0, group);
        QCOMPARE(model.getNode(target), row == 0 ? m_group : m_command);
        const QRect rect = view.visualRect(target);
        QVERIFY(rect.height() > 4);
        int y = rect.top() + fromTop;
        if (fromTop < 0)
            y = rect.bottom() + fromTop + 1;
        else if (fromTop >= rect.height())
            y = rect.center().y();

        DynamicUIModel palette { QString() };
        const std::unique_ptr<QMimeData> mime = paletteDrag(palette);
        QVERIFY(mime);
        dragOver(view, QPoint(rect.center().x(), y), mime.get());

        QSignalSpy added(&model, &ZDLTreeModel::newNodeAdded);
        QVERIFY(model.dropMimeData(mime.get(), Qt::MoveAction, -1, -1, QModelIndex()));
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.first().at(0).value<BaseNodePtr>(), model.getNode(target));
        QCOMPARE(added.first().at(2).value<ZDLTree::AttachMode>(), mode);
        // The palette's bytes read back as the entry they came from.
        const auto command = added.first().at(1).value<BaseNodePtr>().objectCast<CommandNode>();
        QVERIFY(command);
        QCOMPARE(command->actionType(), qint64(9001));
        QCOMPARE(command->actionSubType(), qint64(1));
        QCOMPARE(command->name(), QStringLiteral("Command"));
    }

    void dragOverEmptySpaceAsksNothing()
    {
        ZDLTreeModel model(&m_tree);
        ZDLTreeView view;
        showForDragging(view, model);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex file = model.index(0, 0);
        const QRect last = view.visualRect(model.index(0, 0, model.index(0, 0, file)));
        const QPoint below(last.center().x(), last.bottom() + 40);
        QVERIFY(!view.indexAt(below).isValid());

        DynamicUIModel palette { QString() };
        const std::unique_ptr<QMimeData> mime = paletteDrag(palette);
        dragOver(view, below, mime.get());
        // Nothing was remembered, so a drop without a row has no place to go.
        QSignalSpy added(&model, &ZDLTreeModel::newNodeAdded);
        QVERIFY(!model.dropMimeData(mime.get(), Qt::MoveAction, -1, -1, QModelIndex()));
        QCOMPARE(added.count(), 0);
    }

    void otherModelsAreNotAsked()
    {
        QStandardItemModel other;
        other.appendRow(new QStandardItem(QStringLiteral("row")));
        ZDLTreeView view;
        view.setModel(&other);
        view.setDragDropMode(QAbstractItemView::DragDrop);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        DynamicUIModel palette { QString() };
        const std::unique_ptr<QMimeData> mime = paletteDrag(palette);
        dragOver(view, view.visualRect(other.index(0, 0)).center(), mime.get());
        QCOMPARE(other.rowCount(), 1);
    }

    void currentChangesAreReported()
    {
        ZDLTreeModel model(&m_tree);
        ZDLTreeView view;
        view.setModel(&model);
        QSignalSpy changed(&view, &ZDLTreeView::currentIndexChanged);
        const QModelIndex file = model.index(0, 0);
        const QModelIndex group = model.index(0, 0, file);
        view.setCurrentIndex(file);
        view.setCurrentIndex(group);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), file);
        QVERIFY(!changed.at(0).at(1).value<QModelIndex>().isValid());
        QCOMPARE(changed.at(1).at(0).value<QModelIndex>(), group);
        QCOMPARE(changed.at(1).at(1).value<QModelIndex>(), file);
        QCOMPARE(view.currentIndex(), group);
    }
};

QTEST_MAIN(tst_ZDLTreeView)
#include "tst_zdltreeview.moc"
