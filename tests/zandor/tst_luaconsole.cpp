#include "consolemodel.h"
#include "consoleobject.h"
#include "contextmenuprobe.h"
#include "frontendfixture.h"
#include "luaconsole.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using namespace Nortavex;

// The Lua console against a real engine, wired the way the main window wires it.
class tst_LuaConsole : public QObject
{
    Q_OBJECT

    FrontEndFixture m_fixture;

    static QComboBox* commandLine(LuaConsole& console)
    {
        return console.findChild<QComboBox*>(QStringLiteral("luaCommandLine"));
    }
    static QTableView* view(LuaConsole& console)
    {
        return console.findChild<QTableView*>(QStringLiteral("luaConsoleView"));
    }
    static QStringList texts(ConsoleModel& model)
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row)
            result << model.data(model.index(row, 1), Qt::DisplayRole).toString();
        return result;
    }
    static QStringList history(QComboBox* box)
    {
        QStringList result;
        for (int i = 0; i < box->count(); ++i)
            result << box->itemText(i);
        return result;
    }
    // Keys go to the combo box, as they do when it has the focus; it hands them to its line edit.
    static void type(LuaConsole& console, const QString& line)
    {
        QComboBox* box = commandLine(console);
        box->clearEditText();
        QTest::keyClicks(box, line);
        QTest::keyClick(box, Qt::Key_Return);
    }

private slots:
    void initTestCase() { QVERIFY(m_fixture.start()); }
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void cleanupTestCase() { m_fixture.stop(); }

    void runsCodeInTheEngine()
    {
        auto client = m_fixture.makeClient();
        QVERIFY(m_fixture.connectClient(*client));
        LuaCommunications& lua = client->core->luaChannel();

        LuaConsole console(nullptr);
        QAbstractItemModelTester tester(
            console.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        connect(&lua, &LuaCommunications::console, &console, &LuaConsole::consolePrint);
        connect(&console, &LuaConsole::triggerLua, &lua, &LuaCommunications::runCode);
        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&console));

        QSignalSpy trigger(&console, &LuaConsole::triggerLua);
        type(console, QStringLiteral("print(\"x\")"));
        QCOMPARE(trigger.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(texts(*console.model()), QStringList { QStringLiteral("x") }, 5000);
        // The typed code is not echoed; it went into the history and the line is empty again.
        QCOMPARE(history(commandLine(console)), QStringList { QStringLiteral("print(\"x\")") });
        QCOMPARE(commandLine(console)->currentText(), QString());

        // Errors come back through the same output.
        type(console, QStringLiteral("error(\"bad thing\")"));
        QTRY_VERIFY_WITH_TIMEOUT(
            texts(*console.model()).join(QLatin1Char('\n')).contains(QStringLiteral("bad thing")), 5000);
        QCOMPARE(history(commandLine(console)),
            (QStringList { QStringLiteral("error(\"bad thing\")"), QStringLiteral("print(\"x\")") }));
    }

    void history_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("current");

        QTest::newRow("newest first") << QStringList { "a = 1", "b = 2" } << QStringList { "a = 1", "b = 2" }
                                      << QStringList { "b = 2", "a = 1" } << "b = 2";
        QTest::newRow("empty line is sent, not kept")
            << QStringList { "a = 1", "" } << QStringList { "a = 1", "" } << QStringList { "a = 1" }
            << "a = 1";
        QTest::newRow("repeated line is run, kept once")
            << QStringList { "a = 1", "b = 2", "a = 1" } << QStringList { "a = 1", "b = 2", "a = 1" }
            << QStringList { "b = 2", "a = 1" } << "a = 1";
    }

    void history()
    {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, history);
        QFETCH(QString, current);

        LuaConsole console(nullptr);
        QSignalSpy trigger(&console, &LuaConsole::triggerLua);
        for (const QString& line : typed)
            type(console, line);

        QStringList received;
        for (const QList<QVariant>& args : trigger)
            received << args.first().toString();
        QCOMPARE(received, sent);
        QComboBox* box = commandLine(console);
        QCOMPARE(tst_LuaConsole::history(box), history);
        QCOMPARE(box->itemText(box->currentIndex()), current);
        QCOMPARE(box->currentText(), QString());
    }

    void splitsOutputIntoLines_data()
    {
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("one line") << QStringList { "hello" } << QStringList { "hello" };
        QTest::newRow("two breaks in a row") << QStringList { "a\n\nb" } << QStringList { "a", "", "b" };
        QTest::newRow("ends in a break") << QStringList { "a\n" } << QStringList { "a", "" };
        QTest::newRow("empty text") << QStringList { "" } << QStringList { "" };
        QTest::newRow("in arrival order") << QStringList { "1\n2", "3" } << QStringList { "1", "2", "3" };
        QTest::newRow("carriage return kept") << QStringList { "a\r\nb" } << QStringList { "a\r", "b" };
    }

    void splitsOutputIntoLines()
    {
        QFETCH(QStringList, printed);
        QFETCH(QStringList, rows);
        LuaConsole console(nullptr);
        QAbstractItemModelTester tester(
            console.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const QString& text : printed)
            console.consolePrint(text);
        QCOMPARE(texts(*console.model()), rows);
    }

    void keepsAtMost500Rows()
    {
        ConsoleModel model(nullptr);
        for (int i = 1; i <= ConsoleModel::maxRows; ++i)
            model.consolePrint(QString::number(i));
        QPointer<ConsoleObject> first = model.row(0);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        model.consolePrint(QStringLiteral("501"));
        QCOMPARE(model.rowCount(), 500);
        QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("2"));
        QCOMPARE(model.data(model.index(499, 1)).toString(), QStringLiteral("501"));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(reset.count(), 0);
        QVERIFY(first && first->parent() == nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
    }

    void dateColumn_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<int>("type");
        QTest::newRow("today") << QDateTime(QDate::currentDate(), QTime(12, 0, 0)) << int(QMetaType::QTime);
        QTest::newRow("yesterday") << QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59, 59))
                                   << int(QMetaType::QDateTime);
    }

    void dateColumn()
    {
        QFETCH(QDateTime, time);
        QFETCH(int, type);
        ConsoleModel model(nullptr);
        model.consolePrint(QStringLiteral("line"));
        model.row(0)->setTime(time);
        const QVariant value = model.data(model.index(0, 0));
        QCOMPARE(value.userType(), type);
        if (type == int(QMetaType::QTime))
            QCOMPARE(value.toTime(), time.time());
        else
            QCOMPARE(value.toDateTime(), time);
        QVERIFY(!model.data(model.index(0, 1), Qt::ToolTipRole).isValid());
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Date"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Text"));
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    }

    void copyAndClear()
    {
        LuaConsole console(nullptr);
        console.consolePrint(QStringLiteral("first\nsecond\nthird"));
        const QDateTime t1(QDate(2024, 3, 5), QTime(6, 7, 8));
        const QDateTime t3(QDate::currentDate(), QTime(9, 10, 11));
        console.model()->row(0)->setTime(t1);
        console.model()->row(2)->setTime(t3);

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QAction* copy = console.findChild<QAction*>(QStringLiteral("actionCopy"));
        copy->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

        QTableView* table = view(console);
        QItemSelection selection;
        selection.select(console.model()->index(0, 0), console.model()->index(0, 1));
        selection.select(console.model()->index(2, 0), console.model()->index(2, 1));
        table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        copy->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(),
            t1.toString(Qt::TextDate) + QStringLiteral("\tfirst\n") + t3.toString(Qt::TextDate)
                + QStringLiteral("\tthird\n"));
        QVERIFY(t1.toString(Qt::TextDate).contains(QStringLiteral("2024")));

        QSignalSpy reset(console.model(), &QAbstractItemModel::modelReset);
        console.findChild<QAction*>(QStringLiteral("actionClear"))->trigger();
        QCOMPARE(console.model()->rowCount(), 0);
        QCOMPARE(reset.count(), 1);
    }

    void form()
    {
        LuaConsole console(nullptr);
        QTableView* table = view(console);
        QVERIFY(table);
        QCOMPARE(table->model(), console.model());
        QCOMPARE(table->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(table->horizontalHeader()->stretchLastSection());
        QCOMPARE(table->verticalHeader()->defaultSectionSize(),
            table->verticalHeader()->fontMetrics().height() + 6);
        QComboBox* box = commandLine(console);
        QVERIFY(box && box->isEditable());
        QCOMPARE(box->insertPolicy(), QComboBox::InsertAtTop);
        const QList<QAction*> entries = console.contextMenuObject()->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0)->text(), QStringLiteral("Copy"));
        QCOMPARE(entries.at(1)->text(), QStringLiteral("Clear"));
    }

    void contextMenuOpensOnRequest()
    {
        LuaConsole dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(menuShownFor(view(dialog), dialog.contextMenuObject()), dialog.contextMenuObject());
    }
};

QTEST_MAIN(tst_LuaConsole)
#include "tst_luaconsole.moc"
