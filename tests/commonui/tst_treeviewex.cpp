#include "commonui/treeviewex.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

class tst_TreeviewEx : public QObject
{
    Q_OBJECT

private slots:
    void reportsCurrentChanges_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("childRow");
        QTest::newRow("top-level row") << 1 << -1;
        QTest::newRow("child row") << 0 << 1;
    }

    void reportsCurrentChanges()
    {
        QFETCH(int, row);
        QFETCH(int, childRow);

        QStandardItemModel model;
        for (int i = 0; i < 2; ++i) {
            auto* item = new QStandardItem(QStringLiteral("row %1").arg(i));
            item->appendRow(new QStandardItem(QStringLiteral("child 0")));
            item->appendRow(new QStandardItem(QStringLiteral("child 1")));
            model.appendRow(item);
        }
        TreeviewEx view;
        view.setModel(&model);
        QSignalSpy selected(&view, &TreeviewEx::nodeSelected);

        const QModelIndex first = model.index(0, 0);
        view.setCurrentIndex(first);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.last().at(0).value<QModelIndex>(), first);
        QVERIFY(!selected.last().at(1).value<QModelIndex>().isValid());

        QModelIndex target = model.index(row, 0);
        if (childRow >= 0)
            target = model.index(childRow, 0, target);
        view.setCurrentIndex(target);
        QCOMPARE(selected.count(), 2);
        QCOMPARE(selected.last().at(0).value<QModelIndex>(), target);
        QCOMPARE(selected.last().at(1).value<QModelIndex>(), first);
        // The base behaviour still runs: the selection follows the current row.
        QCOMPARE(view.currentIndex(), target);
        QVERIFY(view.selectionModel()->isSelected(target));
    }

    void reportsKeyboardMoves()
    {
        QStandardItemModel model;
        model.appendRow(new QStandardItem(QStringLiteral("a")));
        model.appendRow(new QStandardItem(QStringLiteral("b")));
        TreeviewEx view;
        view.setModel(&model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setCurrentIndex(model.index(0, 0));
        QSignalSpy selected(&view, &TreeviewEx::nodeSelected);
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.first().at(0).value<QModelIndex>(), model.index(1, 0));
    }
};

QTEST_MAIN(tst_TreeviewEx)
#include "tst_treeviewex.moc"
