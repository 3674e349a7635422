#include "contextmenuprobe.h"
#include "frontendfixture.h"
#include "loggerdialog.h"
#include "loggermodel.h"
#include "logobject.h"

#include "shared/streamhelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMimeData>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using namespace Nortavex;

namespace
{
// A point in time today that is safely away from midnight in both directions.
QDateTime todayAt(int h, int m, int s)
{
    return QDateTime(QDate::currentDate(), QTime(h, m, s));
}
} // namespace

// The log window against a real back end: rows arrive through the core channel as the main
// window wires them.
class tst_LoggerDialog : public QObject
{
    Q_OBJECT

    FrontEndFixture m_fixture;

    static QTableView* view(LoggerDialog& dialog)
    {
        return dialog.findChild<QTableView*>(QStringLiteral("logView"));
    }

    static QString cell(LoggerModel& model, int row, int column)
    {
        return model.data(model.index(row, column), Qt::DisplayRole).toString();
    }

    // Rows detached by trimming or clearing are deleted by the event loop.
    static void flushDeferredDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static void selectRows(LoggerDialog& dialog, const QList<int>& rows)
    {
        QTableView* logView = view(dialog);
        QItemSelection selection;
        for (int row : rows)
            selection.select(dialog.model()->index(row, 0), dialog.model()->index(row, 6));
        logView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

private slots:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void cleanup() { flushDeferredDeletes(); }

    void cleanupTestCase() { m_fixture.stop(); }

    void showsWhatTheEngineReports()
    {
        auto client = m_fixture.makeClient();
        QVERIFY(m_fixture.connectClient(*client));
        FrontEndCore& core = *client->core;
        core.pluginManager().loadPlugins(true);

        LoggerDialog dialog(&core.pluginManager(), nullptr);
        CoreCommunications& channel = core.coreChannel();
        connect(&channel, &CoreCommunications::logSent, &dialog, &LoggerDialog::logSlot);
        connect(&channel, &CoreCommunications::eventSent, &dialog, &LoggerDialog::eventSlot);
        connect(&channel, &CoreCommunications::nodeExecuted, &dialog, &LoggerDialog::nodeExecuted);

        LoggerModel& model = *dialog.model();
        QVERIFY(channel.logRequest(
            1, QStringLiteral("Script"), QStringLiteral("careful"), QStringLiteral("abc"), 42));
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, 5000);
        QVERIFY(channel.triggerEventRequest(QStringLiteral("Button"), qint64(FrontEndFixture::testDeviceId),
            2, { QStringLiteral("p1"), QStringLiteral("p2") }));
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, 5000);
        QVERIFY(channel.triggerNodeRequest(QStringLiteral("nofile"), 77));
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, 5000);

        QCOMPARE(cell(model, 0, 2), QStringLiteral("Script"));
        QCOMPARE(cell(model, 0, 3), QStringLiteral("careful"));
        QCOMPARE(LoggerModel::iconPath(model.row(0)), QStringLiteral(":/treeIcons/icons/wrench.png"));

        // The event's source is the name of the device the front end has loaded.
        QCOMPARE(cell(model, 1, 2), QStringLiteral("Test device"));
        QCOMPARE(cell(model, 1, 3), QStringLiteral("Button [OFF]"));
        QCOMPARE(cell(model, 1, 4), QStringLiteral("p1"));
        QCOMPARE(cell(model, 1, 5), QStringLiteral("p2"));
        QVERIFY(!model.data(model.index(1, 6), Qt::DisplayRole).isValid());

        QCOMPARE(cell(model, 2, 2), QStringLiteral("Zandor"));
        QCOMPARE(cell(model, 2, 3), QStringLiteral("Not Found"));

        // A double-click on the unknown node still asks the window to select it.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy select(&dialog, &LoggerDialog::selectNode);
        QTableView* logView = view(dialog);
        const QRect rect = logView->visualRect(model.index(2, 2));
        QTest::mouseClick(logView->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QTest::mouseDClick(logView->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QCOMPARE(select.count(), 1);
        QCOMPARE(select.first().at(0).toString(), QStringLiteral("nofile"));
        QCOMPARE(select.first().at(1).value<qulonglong>(), qulonglong(77));

        core.pluginManager().unloadPlugins();
    }

    void namesEventSources_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("source");
        QTest::newRow("engine") << 18 << QStringLiteral("Zandor");
        QTest::newRow("device manager") << 19 << QStringLiteral("Device Manager");
        QTest::newRow("unknown") << 5000 << QStringLiteral("5000");
        QTest::newRow("negative") << -7 << QStringLiteral("-7");
    }

    void namesEventSources()
    {
        QFETCH(int, device);
        QFETCH(QString, source);
        auto client = m_fixture.makeClient();
        client->core->pluginManager().loadPlugins(true);
        LoggerDialog dialog(&client->core->pluginManager(), nullptr);
        dialog.eventSlot(device, QStringLiteral("E"), 0, {});
        QCOMPARE(cell(*dialog.model(), 0, 2), source);
        client->core->pluginManager().unloadPlugins();
    }

    void messageAndPayloadColumns_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("keyMod");
        QTest::addColumn<QStringList>("payloads");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("shown"); // "Pld 1" to "Pld 3"; "-" = no value

        const QStringList five { "a", "b", "c", "d", "e" };
        const QStringList none { "-", "-", "-" };
        QTest::newRow("on") << 0 << 1 << QStringList() << "Ev [ON]" << none;
        QTest::newRow("off") << 0 << 2 << QStringList() << "Ev [OFF]" << none;
        QTest::newRow("repeat") << 0 << 4 << QStringList() << "Ev [REPEAT]" << none;
        QTest::newRow("modifier 0") << 0 << 0 << QStringList() << "Ev" << none;
        QTest::newRow("modifier 3") << 0 << 3 << QStringList() << "Ev" << none;
        QTest::newRow("modifier 8") << 0 << 8 << QStringList() << "Ev" << none;
        QTest::newRow("five payloads") << 0 << 1 << five << "Ev [ON]" << QStringList { "a", "b", "c" };
        QTest::newRow("one payload") << 0 << 0 << QStringList { "x" } << "Ev"
                                     << QStringList { "x", "-", "-" };
        QTest::newRow("empty payload")
            << 0 << 0 << QStringList { "" } << "Ev" << QStringList { "", "-", "-" };
        QTest::newRow("log line") << 1 << 0 << QStringList() << "Ev" << none;
        QTest::newRow("node found") << 2 << 0 << QStringList() << "Triggered" << none;
    }

    void messageAndPayloadColumns()
    {
        QFETCH(int, kind);
        QFETCH(int, keyMod);
        QFETCH(QStringList, payloads);
        QFETCH(QString, message);
        QFETCH(QStringList, shown);

        LoggerModel model;
        if (kind == 0)
            model.eventSlot(3, QStringLiteral("S"), QStringLiteral("Ev"), keyMod, payloads);
        else if (kind == 1)
            model.logSlot(0, QStringLiteral("S"), QStringLiteral("Ev"), QStringLiteral("f"), 0);
        else
            model.nodeExecuted(QStringLiteral("f"), 3, true);

        QCOMPARE(cell(model, 0, 3), message);
        for (int i = 0; i < 3; ++i) {
            const QVariant value = model.data(model.index(0, 4 + i), Qt::DisplayRole);
            if (shown.at(i) == QLatin1String("-"))
                QVERIFY2(!value.isValid(), qPrintable(QStringLiteral("payload column %1").arg(i + 1)));
            else
                QCOMPARE(value.toString(), shown.at(i));
        }
        // Only column 0 has a decoration; nothing but display and decoration has a value.
        QVERIFY(!model.data(model.index(0, 3), Qt::DecorationRole).isValid());
        QVERIFY(!model.data(model.index(0, 0), Qt::DisplayRole).isValid());
        QVERIFY(!model.data(model.index(0, 3), Qt::ToolTipRole).isValid());
    }

    void headers()
    {
        LoggerModel model;
        const QStringList expected { "", "Date", "Source", "Message", "Pld 1", "Pld 2", "Pld 3" };
        QCOMPARE(model.columnCount(), expected.size());
        for (int section = 0; section < expected.size(); ++section) {
            QCOMPARE(
                model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(), expected.at(section));
            QVERIFY(!model.headerData(section, Qt::Vertical, Qt::DisplayRole).isValid());
        }
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid());
        QVERIFY(!model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }

    void icons_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("level");
        QTest::addColumn<qulonglong>("nodeId");
        QTest::addColumn<QString>("icon");
        QTest::newRow("event") << 0 << 0 << qulonglong(0) << ":/treeIcons/icons/remotecontrol.png";
        QTest::newRow("message") << 1 << 0 << qulonglong(0) << ":/treeIcons/icons/check2.png";
        QTest::newRow("warning") << 1 << 1 << qulonglong(0) << ":/treeIcons/icons/sign_warning.png";
        QTest::newRow("warning with node") << 1 << 1 << qulonglong(7) << ":/treeIcons/icons/wrench.png";
        QTest::newRow("error") << 1 << 2 << qulonglong(0) << ":/treeIcons/icons/alarm.png";
        QTest::newRow("critical") << 1 << 3 << qulonglong(0) << ":/treeIcons/icons/sign_stop.png";
        QTest::newRow("level 5") << 1 << 5 << qulonglong(0) << ":/treeIcons/icons/sign_stop.png";
        QTest::newRow("error with node") << 1 << 2 << qulonglong(7) << ":/treeIcons/icons/alarm.png";
        QTest::newRow("critical with node") << 1 << 3 << qulonglong(7) << ":/treeIcons/icons/sign_stop.png";
        QTest::newRow("level -1") << 1 << -1 << qulonglong(0) << ":/treeIcons/icons/wrench.png";
        QTest::newRow("node executed") << 2 << 0 << qulonglong(7) << ":/treeIcons/icons/wrench.png";
        QTest::newRow("node not found") << 3 << 0 << qulonglong(7) << ":/treeIcons/icons/wrench.png";
    }

    void icons()
    {
        QFETCH(int, kind);
        QFETCH(int, level);
        QFETCH(qulonglong, nodeId);
        QFETCH(QString, icon);
        LoggerModel model;
        if (kind == 0)
            model.eventSlot(3, QStringLiteral("S"), QStringLiteral("E"), 1, {});
        else if (kind == 1)
            model.logSlot(level, QStringLiteral("S"), QStringLiteral("m"), QStringLiteral("f"), nodeId);
        else
            model.nodeExecuted(QStringLiteral("f"), nodeId, kind == 2);
        QCOMPARE(LoggerModel::iconPath(model.row(0)), icon);
        QCOMPARE(model.data(model.index(0, 0), Qt::DecorationRole).userType(), int(QMetaType::QIcon));
    }

    void dateColumn_data()
    {
        QTest::addColumn<QDateTime>("stamp");
        QTest::addColumn<int>("type");
        QTest::newRow("today") << todayAt(12, 0, 0) << int(QMetaType::QTime);
        QTest::newRow("yesterday late")
            << QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59, 59)) << int(QMetaType::QDateTime);
        QTest::newRow("last year") << QDateTime(QDate::currentDate().addYears(-1), QTime(12, 0, 0))
                                   << int(QMetaType::QDateTime);
    }

    void dateColumn()
    {
        QFETCH(QDateTime, stamp);
        QFETCH(int, type);
        LoggerModel model;
        model.logSlot(0, QStringLiteral("S"), QStringLiteral("m"), QString(), 0);
        model.row(0)->setTimeStamp(stamp);
        const QVariant value = model.data(model.index(0, 1), Qt::DisplayRole);
        QCOMPARE(value.userType(), type);
        if (type == int(QMetaType::QTime))
            QCOMPARE(value.toTime(), stamp.time());
        else
            QCOMPARE(value.toDateTime(), stamp);
    }

    void keepsAtMost500Rows()
    {
        LoggerModel model;
        for (int i = 0; i < LoggerModel::maxRows; ++i)
            model.logSlot(0, QStringLiteral("S"), QString::number(i), QString(), 0);
        QCOMPARE(model.rowCount(), 500);
        QPointer<QObject> oldest = model.row(0);

        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.eventSlot(1, QStringLiteral("S"), QStringLiteral("newest"), 0, {});
        QCOMPARE(model.rowCount(), 500);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 0);
        QCOMPARE(cell(model, 0, 3), QStringLiteral("1"));
        QCOMPARE(cell(model, 499, 3), QStringLiteral("newest"));
        // The oldest row is off the model at once and deleted by the event loop.
        QVERIFY(!oldest.isNull());
        QVERIFY(oldest->parent() == nullptr);
        flushDeferredDeletes();
        QVERIFY(oldest.isNull());

        model.nodeExecuted(QStringLiteral("f"), 1, true);
        QCOMPARE(model.rowCount(), 500);
        QCOMPARE(cell(model, 0, 3), QStringLiteral("2"));
    }

    // Rows that never show because more came at once than the log keeps are told by one row in
    // their place; rows pushed out after they were shown go by the bound alone.
    void rowsThatNeverShowAreTold_data()
    {
        QTest::addColumn<int>("shownBefore"); // rows "old 0".. already in the log
        QTest::addColumn<int>("batch"); // rows "0".. in one batch
        QTest::addColumn<int>("droppedBefore"); // rows the caller dropped before the batch
        QTest::addColumn<int>("told"); // the count the row says, 0: no such row
        QTest::addColumn<QString>("firstShown"); // the oldest row of the batch that shows
        QTest::addColumn<int>("rows");
        QTest::newRow("batch at the bound") << 0 << 500 << 0 << 0 << QStringLiteral("0") << 500;
        QTest::newRow("one over the bound") << 0 << 501 << 0 << 2 << QStringLiteral("2") << 500;
        QTest::newRow("long batch") << 0 << 1200 << 0 << 701 << QStringLiteral("701") << 500;
        QTest::newRow("dropped before a short batch") << 0 << 10 << 5 << 5 << QStringLiteral("0") << 11;
        QTest::newRow("dropped before a full batch") << 0 << 500 << 3 << 4 << QStringLiteral("1") << 500;
        QTest::newRow("shown rows pushed out") << 500 << 100 << 0 << 0 << QStringLiteral("0") << 500;
        QTest::newRow("long batch after shown rows")
            << 300 << 600 << 0 << 101 << QStringLiteral("101") << 500;
    }

    void rowsThatNeverShowAreTold()
    {
        QFETCH(int, shownBefore);
        QFETCH(int, batch);
        QFETCH(int, droppedBefore);
        QFETCH(int, told);
        QFETCH(QString, firstShown);
        QFETCH(int, rows);
        LoggerModel model;
        for (int i = 0; i < shownBefore; ++i)
            model.logSlot(0, QStringLiteral("S"), QStringLiteral("old %1").arg(i), QString(), 0);
        QList<LogObject*> added;
        for (int i = 0; i < batch; ++i) {
            added << new LogObject(
                0, QStringLiteral("S"), QString::number(i), QString(), 0, LogObject::LogRow);
            added.last()->setTimeStamp(todayAt(10, 0, 0).addMSecs(i));
        }
        model.addRows(added, droppedBefore);
        QCOMPARE(model.rowCount(), rows);

        QList<int> telling;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (cell(model, row, 3).contains(QStringLiteral("rows skipped")))
                telling << row;
        }
        // The batch's newest row is always shown last.
        QCOMPARE(cell(model, rows - 1, 3), QString::number(batch - 1));
        if (told == 0) {
            QCOMPARE(telling, QList<int>());
            QCOMPARE(cell(model, rows - batch, 3), firstShown);
            return;
        }
        // One row, just before the batch's rows that show, counts every row that never showed.
        QCOMPARE(telling.size(), 1);
        const int at = telling.first();
        QCOMPARE(cell(model, at, 3),
            QStringLiteral("%1 rows skipped: more arrived at once than the log keeps.").arg(told));
        QCOMPARE(cell(model, at, 2), QStringLiteral("Zandor"));
        QCOMPARE(model.row(at)->level(), 1);
        QCOMPARE(model.row(at)->rowKind(), int(LogObject::LogRow));
        QCOMPARE(cell(model, at + 1, 3), firstShown);
        QCOMPARE(model.row(at)->timeStamp(), model.row(at + 1)->timeStamp());
        // What shows of the batch and the row that tells of the rest account for all of it.
        QCOMPARE(told + (rows - at - 1), batch + droppedBefore);
    }

    void clearEmptiesTheList()
    {
        LoggerDialog dialog(nullptr, nullptr);
        dialog.logSlot(0, QStringLiteral("S"), QStringLiteral("a"), QString(), 0);
        dialog.eventSlot(4, QStringLiteral("E"), 1, {});
        QPointer<QObject> row = dialog.model()->row(1);
        QSignalSpy reset(dialog.model(), &QAbstractItemModel::modelReset);
        dialog.findChild<QAction*>(QStringLiteral("actionClear"))->trigger();
        QCOMPARE(dialog.model()->rowCount(), 0);
        QCOMPARE(reset.count(), 1);
        flushDeferredDeletes();
        QVERIFY(row.isNull());
        dialog.logSlot(0, QStringLiteral("S"), QStringLiteral("b"), QString(), 0);
        QCOMPARE(cell(*dialog.model(), 0, 3), QStringLiteral("b"));
    }

    void copyGivesRowTexts()
    {
        LoggerDialog dialog(nullptr, nullptr);
        LoggerModel& model = *dialog.model();
        dialog.logSlot(2, QStringLiteral("Script"), QStringLiteral("broken"), QStringLiteral("abc"), 42);
        dialog.eventSlot(18, QStringLiteral("Test"), 1, { QStringLiteral("pay") });
        dialog.nodeExecuted(QStringLiteral("f1"), 0, true);
        dialog.logSlot(0, QStringLiteral("Other"), QStringLiteral("plain"), QString(), 0);
        const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(8, 9, 10));
        model.row(0)->setTimeStamp(todayAt(10, 11, 12));
        model.row(1)->setTimeStamp(todayAt(13, 14, 15));
        model.row(2)->setTimeStamp(yesterday);
        model.row(3)->setTimeStamp(todayAt(1, 2, 3));

        selectRows(dialog, { 0, 1, 2 });
        dialog.findChild<QAction*>(QStringLiteral("actionCopy"))->trigger();
        const QString expected = QStringLiteral("10:11:12, Source=Script, Message=broken, Node=( abc, 42)\n"
                                                "13:14:15, Source=Zandor, Message=Test\n")
            + yesterday.toString(Qt::TextDate) + QStringLiteral(", Source=Zandor, Message=Triggered\n");
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        QVERIFY(yesterday.toString(Qt::TextDate).contains(QString::number(yesterday.date().year())));
    }

    void copyWithoutSelectionKeepsClipboard()
    {
        LoggerDialog dialog(nullptr, nullptr);
        dialog.logSlot(0, QStringLiteral("S"), QStringLiteral("a"), QString(), 0);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        dialog.findChild<QAction*>(QStringLiteral("actionCopy"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void dragFormatGoldenBytes()
    {
        LoggerModel model;
        model.eventSlot(
            18, QStringLiteral("Zandor"), QStringLiteral("Test"), 1, { QStringLiteral("ignored") });
        QCOMPARE(model.mimeTypes(), QStringList { QStringLiteral("application/events") });
        std::unique_ptr<QMimeData> mime(model.mimeData({ model.index(0, 3) }));
        QVERIFY(mime);
        QCOMPARE(mime->formats(), QStringList { QStringLiteral("application/events") });
        QCOMPARE(mime->data(QStringLiteral("application/events")).toHex(' '),
            QByteArray("00 00 00 04 00 31 00 38 00 00 00 08 00 54 00 65 00 73 00 74 00 00 00 02 00 31"));
    }

    void dragCarriesEventRowsOnce()
    {
        LoggerModel model;
        model.eventSlot(5, QStringLiteral("S"), QStringLiteral("first"), 2, {});
        model.logSlot(0, QStringLiteral("S"), QStringLiteral("log"), QStringLiteral("f"), 1);
        model.eventSlot(-1, QStringLiteral("S"), QStringLiteral("second"), -3, {});
        model.nodeExecuted(QStringLiteral("f"), 2, false);

        // Every column of every row, in the order a view would hand them over: last row first.
        QModelIndexList indexes;
        for (int row = 3; row >= 0; --row)
            for (int column = 0; column < model.columnCount(); ++column)
                indexes << model.index(row, column);
        std::unique_ptr<QMimeData> mime(model.mimeData(indexes));
        QVERIFY(mime);
        QByteArray bytes = mime->data(QStringLiteral("application/events"));

        QStringList read;
        auto stream = makeStream(bytes, QIODevice::ReadOnly);
        while (!stream->atEnd()) {
            QString text;
            *stream >> text;
            QCOMPARE(stream->status(), QDataStream::Ok);
            read << text;
        }
        QCOMPARE(read, (QStringList { "18446744073709551615", "second", "-3", "5", "first", "2" }));

        // Only event rows can be dragged; nothing can be dropped anywhere.
        QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsDragEnabled);
        for (int row : { 1, 3 })
            QVERIFY(!(model.flags(model.index(row, 1)) & Qt::ItemIsDragEnabled));
        for (int row = 0; row < model.rowCount(); ++row)
            QVERIFY(!(model.flags(model.index(row, 0)) & Qt::ItemIsDropEnabled));
        QVERIFY(!(model.flags(QModelIndex()) & Qt::ItemIsDropEnabled));
        QCOMPARE(model.supportedDropActions(), Qt::DropActions(Qt::CopyAction));
    }

    void rejectsDrops()
    {
        LoggerDialog dialog(nullptr, nullptr);
        dialog.eventSlot(18, QStringLiteral("Test"), 1, {});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTableView* logView = view(dialog);

        QMimeData mime;
        mime.setData(QStringLiteral("application/events"),
            QByteArray::fromHex("0000000400310038000000080054006500730074000000020031"));
        for (const QPoint& pos : { logView->visualRect(dialog.model()->index(0, 3)).center(),
                 QPoint(5, logView->viewport()->height() - 5) }) {
            QDragMoveEvent move(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(logView->viewport(), &move);
            QVERIFY(!move.isAccepted());
            QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(logView->viewport(), &drop);
            QVERIFY(!drop.isAccepted());
        }
        QCOMPARE(dialog.model()->rowCount(), 1);
        QCOMPARE(cell(*dialog.model(), 0, 3), QStringLiteral("Test [ON]"));
    }

    void doubleClickAsksToSelectNode_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fileId");
        QTest::addColumn<qulonglong>("nodeId");
        QTest::addColumn<bool>("selects");
        QTest::newRow("log line with node") << 1 << "abc" << qulonglong(42) << true;
        QTest::newRow("log line with file only") << 1 << "abc" << qulonglong(0) << true;
        QTest::newRow("log line without file") << 1 << "" << qulonglong(42) << false;
        QTest::newRow("node found") << 2 << "f" << qulonglong(9) << true;
        QTest::newRow("node not found") << 3 << "f" << qulonglong(0xFFFFFFFFFFull) << true;
        QTest::newRow("event") << 0 << "" << qulonglong(0) << false;
    }

    void doubleClickAsksToSelectNode()
    {
        QFETCH(int, kind);
        QFETCH(QString, fileId);
        QFETCH(qulonglong, nodeId);
        QFETCH(bool, selects);

        LoggerDialog dialog(nullptr, nullptr);
        if (kind == 0)
            dialog.eventSlot(4, QStringLiteral("E"), 1, {});
        else if (kind == 1)
            dialog.logSlot(0, QStringLiteral("S"), QStringLiteral("m"), fileId, nodeId);
        else
            dialog.nodeExecuted(fileId, nodeId, kind == 2);

        QSignalSpy select(&dialog, &LoggerDialog::selectNode);
        if (!selects)
            QTest::ignoreMessage(QtDebugMsg, "LoggerDialog::on_logView_doubleClicked / Node was removed.");
        emit view(dialog)->doubleClicked(dialog.model()->index(0, 2));
        QCOMPARE(select.count(), selects ? 1 : 0);
        if (selects) {
            QCOMPARE(select.first().at(0).toString(), fileId);
            QCOMPARE(select.first().at(1).value<qulonglong>(), nodeId);
        }

        // The reference out-parameters are left alone when there is none.
        QString outFile = QStringLiteral("keep");
        quint64 outNode = 5;
        QCOMPARE(dialog.model()->getNodeReference(QModelIndex(), outFile, outNode), false);
        QCOMPARE(outFile, QStringLiteral("keep"));
        QCOMPARE(outNode, quint64(5));
    }

    void viewSetup()
    {
        LoggerDialog dialog(nullptr, nullptr);
        QTableView* logView = view(dialog);
        QVERIFY(logView);
        QCOMPARE(logView->model(), dialog.model());
        // The style's minimum section width may be larger than the 24 pixels asked for.
        QCOMPARE(logView->horizontalHeader()->sectionSize(0),
            qMax(24, logView->horizontalHeader()->minimumSectionSize()));
        QCOMPARE(logView->horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
        QVERIFY(!logView->horizontalHeader()->stretchLastSection());
        QCOMPARE(logView->verticalHeader()->defaultSectionSize(),
            logView->verticalHeader()->fontMetrics().height() + 10);
        QCOMPARE(logView->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(logView->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(logView->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(logView->contextMenuPolicy(), Qt::CustomContextMenu);
        const QList<QAction*> entries = dialog.contextMenuObject()->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0)->text(), QStringLiteral("Copy"));
        QCOMPARE(entries.at(1)->text(), QStringLiteral("Clear"));
    }

    void contextMenuOpensOnRequest()
    {
        LoggerDialog dialog(nullptr, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(menuShownFor(view(dialog), dialog.contextMenuObject()), dialog.contextMenuObject());
    }
};

QTEST_MAIN(tst_LoggerDialog)
#include "tst_loggerdialog.moc"
