/*
 * Checks the Lua variable inspector from two sides. One test joins a LuaVariables window to a live
 * engine over LuaCommunications and follows the loop of expand, request, answer and refreshed
 * rows; the others feed LuaVariablesModel with answers directly, so they need no network wait. A
 * variable is addressed by its full name, such as "_G.zt.inner", and a table that has not been
 * asked for holds one "Loading..." child. An answer names its parent, so a parent must be in the
 * tree before its children can be delivered.
 */
#include "contextmenuprobe.h"
#include "frontendfixture.h"
#include "luavariables.h"
#include "luavariablesmodel.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

using namespace Nortavex;

namespace
{
// Builds one answer entry from plain literals. The value type is a bare int cast to VariableType,
// which lets the data tables pass numbers outside the range with known icons, such as 7. The
// numbers in use are 3 number, 4 table and 5 string.
LuaVariablePtr var(const QString& key, int valueType, const QString& value, const QString& fullname)
{
    return LuaVariablePtr::create(
        LuaVariable::String, LuaVariable::VariableType(valueType), key, value, fullname);
}
} // namespace

// The variable inspector against a real engine, and its tree model fed with answers directly.
class tst_LuaVariables : public QObject
{
    Q_OBJECT

    FrontEndFixture m_fixture;

    // The default parent is the invalid index, which Qt models use for the top level.
    static QStringList keys(LuaVariablesModel& model, const QModelIndex& parent = QModelIndex())
    {
        return keysBelow(model, parent);
    }
    // Keys of a variable's children; none when the variable itself is missing.
    static QStringList keysOf(LuaVariablesModel& model, const QString& key)
    {
        // Searches the top level only, so a nested key such as "q" is not found here. An empty
        // result can mean a missing variable or one without children; answersReplaceTheirTarget
        // also compares the top keys, which tells the two apart.
        const QModelIndex index = child(model, key);
        return index.isValid() ? keysBelow(model, index) : QStringList();
    }
    // Reads column 0 in row order, so the result also shows how the model has sorted its rows.
    static QStringList keysBelow(LuaVariablesModel& model, const QModelIndex& parent)
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(parent); ++row)
            result << model.data(model.index(row, 0, parent)).toString();
        return result;
    }
    // The counterpart of keys() for column 1, in the same row order, so entry n of both lists
    // belongs to the same variable.
    static QStringList values(LuaVariablesModel& model, const QModelIndex& parent = QModelIndex())
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(parent); ++row)
            result << model.data(model.index(row, 1, parent)).toString();
        return result;
    }
    // Returns the first direct child with that key, or an invalid index. The index is not
    // persistent: after an answer or a sort it may point to a row that is gone, so the tests look
    // it up again instead of keeping it.
    static QModelIndex child(
        LuaVariablesModel& model, const QString& key, const QModelIndex& parent = QModelIndex())
    {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            if (model.data(index).toString() == key)
                return index;
        }
        return QModelIndex();
    }
    // A small loaded tree: x (table, loaded: p, q), s (string), t (table, not loaded).
    static void loadSample(LuaVariablesModel& model)
    {
        // The top level has to come first, because the second answer is attached to "_G.x" and an
        // answer for an unknown parent is dropped. Keys go in as x, s, t and q, p; the model's
        // starting order by key turns them into s, t, x and p, q.
        model.luaVariables(QString(),
            { var("x", 4, "table", "_G.x"), var("s", 5, "text", "_G.s"), var("t", 4, "table", "_G.t") });
        model.luaVariables(
            QStringLiteral("_G.x"), { var("q", 3, "1", "_G.x.q"), var("p", 5, "zz", "_G.x.p") });
    }

private slots:
    // One engine serves the whole class. If it does not start, Qt Test skips the test functions.
    void initTestCase() { QVERIFY(m_fixture.start()); }
    void cleanupTestCase() { m_fixture.stop(); }

    // Follows one table from the global list down to a nested one and checks which requests go out
    // at each step.
    void browsesTheEngineLazily()
    {
        auto client = m_fixture.makeClient();
        QVERIFY(m_fixture.connectClient(*client));
        LuaCommunications& lua = client->core->luaChannel();

        // The spy exists before the code runs, so the "ready" line cannot be missed. Waiting for
        // it also means zt is assigned before the first variables request is sent.
        QSignalSpy console(&lua, &LuaCommunications::console);
        lua.runCode(QStringLiteral("zt = { a = 1, b = \"two\", inner = { c = true } } print(\"ready\")"));
        QTRY_VERIFY_WITH_TIMEOUT(!console.isEmpty(), 5000);
        QCOMPARE(console.first().first().toString(), QStringLiteral("ready"));

        LuaVariables inspector(nullptr);
        // Watches the model through the live updates below and reports broken index or row signals
        // as test failures.
        QAbstractItemModelTester tester(
            inspector.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList requests;
        // Stands between inspector and channel: it notes the parent name, then forwards it. The
        // later checks compare this list to see what was asked and how often.
        connect(&inspector, &LuaVariables::getVariables, &lua, [&](const QString& parent) {
            requests << parent;
            lua.variablesRequest(parent);
        });
        connect(&lua, &LuaCommunications::luaVariables, &inspector, &LuaVariables::luaVariables);
        inspector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&inspector));

        LuaVariablesModel& model = *inspector.model();
        inspector.findChild<QAction*>(QStringLiteral("actionRefresh"))->trigger();
        // Checked without waiting, because the request leaves inside trigger(). The empty parent
        // asks for the top level.
        QCOMPARE(requests, QStringList { QString() });
        QTRY_VERIFY_WITH_TIMEOUT(child(model, QStringLiteral("zt")).isValid(), 5000);
        const QModelIndex zt = child(model, QStringLiteral("zt"));
        // zt arrives with the global list but its content does not; the single placeholder row is
        // what makes it expandable.
        QCOMPARE(keys(model, zt), QStringList { QStringLiteral("Loading...") });

        inspector.variableTree()->expand(zt);
        QCOMPARE(requests.last(), QStringLiteral("_G.zt"));
        // Looks zt up again at each poll, since the answer that brings a, b and inner may make the
        // earlier index stale.
        QTRY_COMPARE_WITH_TIMEOUT(
            keys(model, child(model, QStringLiteral("zt"))), (QStringList { "a", "b", "inner" }), 5000);
        const QModelIndex loaded = child(model, QStringLiteral("zt"));
        // Compares the first two values only; the third belongs to the table inner, whose value
        // text is not checked.
        QCOMPARE(values(model, loaded).mid(0, 2), (QStringList { "1", "two" }));
        const QModelIndex inner = child(model, QStringLiteral("inner"), loaded);
        QCOMPARE(keys(model, inner), QStringList { QStringLiteral("Loading...") });

        // Expanding again sends nothing: the table is loaded.
        const int sent = requests.size();
        // Collapsed first, because expanding a row that is already open would emit no signal and
        // the check would prove nothing.
        inspector.variableTree()->collapse(loaded);
        inspector.variableTree()->expand(loaded);
        QCOMPARE(requests.size(), sent);

        // The nested table loads the same way.
        inspector.variableTree()->expand(inner);
        QCOMPARE(requests.last(), QStringLiteral("_G.zt.inner"));
        QTRY_COMPARE_WITH_TIMEOUT(
            keys(model, child(model, QStringLiteral("inner"), child(model, QStringLiteral("zt")))),
            QStringList { QStringLiteral("c") }, 5000);

        // Both copy actions work on the current row. The full name "_G.zt.b" reaches the clipboard
        // as "zt.b".
        inspector.variableTree()->setCurrentIndex(
            child(model, QStringLiteral("b"), child(model, QStringLiteral("zt"))));
        inspector.findChild<QAction*>(QStringLiteral("actionCopy_variable_name"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("zt.b"));
        inspector.findChild<QAction*>(QStringLiteral("actionCopy_value"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("two"));
    }

    void expandingAsksOnlyForPlaceholders_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("request"); // empty: nothing is sent
        QTest::newRow("table not loaded") << "t"
                                          << "_G.t";
        QTest::newRow("table loaded") << "x"
                                      << "";
        QTest::newRow("not a table") << "s"
                                     << "";
        // y has one child, just like a table that is not loaded, so a rule based on the number of
        // rows alone would ask for it by mistake.
        QTest::newRow("table whose only child is real") << "y"
                                                        << "";
    }

    void expandingAsksOnlyForPlaceholders()
    {
        QFETCH(QString, key);
        QFETCH(QString, request);
        LuaVariables inspector(nullptr);
        LuaVariablesModel& model = *inspector.model();
        loadSample(model);
        // Answers the top level a second time with y added, then gives x and y one real child
        // each. Only t is left with a placeholder.
        model.luaVariables(QString(),
            { var("x", 4, "table", "_G.x"), var("s", 5, "text", "_G.s"), var("t", 4, "table", "_G.t"),
                var("y", 4, "table", "_G.y") });
        model.luaVariables(QStringLiteral("_G.x"), { var("q", 3, "1", "_G.x.q") });
        model.luaVariables(QStringLiteral("_G.y"), { var("only", 3, "1", "_G.y.only") });

        QSignalSpy asked(&inspector, &LuaVariables::getVariables);
        // Calls the slot directly, so the result does not depend on what the view considers
        // expanded and the same row can be reported twice in a row.
        inspector.on_variableTree_expanded(child(model, key));
        if (request.isEmpty()) {
            QCOMPARE(asked.count(), 0);
        } else {
            QCOMPARE(asked.count(), 1);
            QCOMPARE(asked.first().first().toString(), request);
            // Before the answer the placeholder is still there, so expanding asks again.
            inspector.on_variableTree_expanded(child(model, key));
            QCOMPARE(asked.count(), 2);
        }
        // An invalid index must send nothing, so the count stays at 0, or at 2 where the
        // placeholder was reported twice.
        inspector.on_variableTree_expanded(QModelIndex());
        QCOMPARE(asked.count(), request.isEmpty() ? 0 : 2);
    }

    // The prefix is removed once, with case respected, and only when something follows it:
    // "_G._G.x" becomes "_G.x", while a bare "_G." is kept because nothing would be left to copy.
    void copiesNamesWithoutGlobalPrefix_data()
    {
        QTest::addColumn<QString>("fullname");
        QTest::addColumn<QString>("copied");
        QTest::newRow("global") << "_G.speed"
                                << "speed";
        QTest::newRow("nested") << "_G.zt.inner.c"
                                << "zt.inner.c";
        QTest::newRow("prefix only") << "_G."
                                     << "_G.";
        QTest::newRow("no prefix") << "plain.name"
                                   << "plain.name";
        QTest::newRow("other case") << "_g.speed"
                                    << "_g.speed";
        QTest::newRow("prefix twice") << "_G._G.x"
                                      << "_G.x";
    }

    void copiesNamesWithoutGlobalPrefix()
    {
        QFETCH(QString, fullname);
        QFETCH(QString, copied);
        LuaVariables inspector(nullptr);
        inspector.luaVariables(QString(), { var("k", 5, "value of k", fullname) });
        // A known text goes in first, so an action that wrongly copies something without a current
        // row shows up as a change.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        inspector.findChild<QAction*>(QStringLiteral("actionCopy_variable_name"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before")); // no current row yet

        // Makes the value cell current instead of the key cell. The name must still be copied, so
        // the action has to go by the row and not by the clicked column.
        inspector.variableTree()->setCurrentIndex(inspector.model()->index(0, 1));
        inspector.findChild<QAction*>(QStringLiteral("actionCopy_variable_name"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        inspector.findChild<QAction*>(QStringLiteral("actionCopy_value"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("value of k"));
    }

    // An empty parent and "_G" both stand for the top level, and an answer there replaces the
    // whole tree, so x is gone and xKeys is empty. For "_G.x" only x changes. An unknown parent
    // leaves both lists as loadSample made them.
    void answersReplaceTheirTarget_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("topKeys");
        QTest::addColumn<QStringList>("xKeys");
        QTest::newRow("empty top level empties the tree") << "" << 0 << QStringList() << QStringList();
        QTest::newRow("_G is the top level") << "_G" << 2 << QStringList { "n1", "n2" } << QStringList();
        QTest::newRow("loaded table reloaded")
            << "_G.x" << 2 << QStringList { "s", "t", "x" } << QStringList { "n1", "n2" };
        QTest::newRow("loaded table emptied")
            << "_G.x" << 0 << QStringList { "s", "t", "x" } << QStringList();
        QTest::newRow("unknown parent dropped")
            << "_G.gone" << 2 << QStringList { "s", "t", "x" } << QStringList { "p", "q" };
    }

    void answersReplaceTheirTarget()
    {
        QFETCH(QString, parent);
        QFETCH(int, count);
        QFETCH(QStringList, topKeys);
        QFETCH(QStringList, xKeys);
        LuaVariablesModel model(nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        loadSample(model);
        QCOMPARE(keys(model), (QStringList { "s", "t", "x" }));
        QCOMPARE(keys(model, child(model, "x")), (QStringList { "p", "q" }));

        QList<LuaVariablePtr> answer;
        // Full names must agree with their parent: parents "" and "_G" give "_G.n1", parent "_G.x"
        // gives "_G.x.n1".
        const QString prefix
            = parent.isEmpty() || parent == QLatin1String("_G") ? QStringLiteral("_G.") : parent + '.';
        // Counts down, so count 2 delivers n2 before n1. The expected n1, n2 therefore also shows
        // that answers are sorted on arrival.
        for (int i = count; i >= 1; --i)
            answer << var(
                QStringLiteral("n%1").arg(i), 3, QString::number(i), prefix + QStringLiteral("n%1").arg(i));
        // Has to be set before the answer is delivered. Qt Test fails the row if the message does
        // not come, so this also proves that the drop was noticed.
        if (parent == QLatin1String("_G.gone"))
            QTest::ignoreMessage(QtDebugMsg, "LuaVariablesModel::luaVariable / did not find parent");
        model.luaVariables(parent, answer);

        QCOMPARE(keys(model), topKeys);
        QCOMPARE(keysOf(model, "x"), xKeys);
    }

    void findsVariablesByFullName()
    {
        LuaVariablesModel model(nullptr);
        // "_G.a" is a prefix of "_G.ab.c" but not its parent; the search goes on to the next child.
        model.luaVariables(QString(), { var("a", 4, "table", "_G.a"), var("ab", 4, "table", "_G.ab") });
        // Both tables get a child called c, with values 1 and 2, so the value tells which of the
        // two the search found.
        model.luaVariables(QStringLiteral("_G.a"), { var("c", 3, "1", "_G.a.c") });
        model.luaVariables(QStringLiteral("_G.ab"), { var("c", 3, "2", "_G.ab.c") });
        const QModelIndex found = model.findByFullname(QStringLiteral("_G.ab.c"));
        QVERIFY(found.isValid());
        QCOMPARE(model.data(found.sibling(found.row(), 1)).toString(), QStringLiteral("2"));
        QCOMPARE(model.data(model.parent(found)).toString(), QStringLiteral("ab"));
        QVERIFY(!model.findByFullname(QStringLiteral("_G.ab.d")).isValid());

        // A table with no entries and a plain number look alike here: an empty answer for the
        // number is accepted and leaves it without rows.
        model.luaVariables(QStringLiteral("_G.ab.c"), {});
        QCOMPARE(model.rowCount(found), 0);
    }

    // "table" sorts before "text", so by value t and x come before s. Since t and x are equal,
    // they stay t, x in both directions instead of being reversed. Below x, q has "1" and p has
    // "zz"; below t, b2 has "1" and a1 has "2", which makes the value order the opposite of the
    // key order.
    void sortsByTheClickedColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("top");
        QTest::addColumn<QStringList>("nested");
        QTest::addColumn<QStringList>("later");
        QTest::newRow("key ascending") << 0 << int(Qt::AscendingOrder) << QStringList { "s", "t", "x" }
                                       << QStringList { "p", "q" } << QStringList { "a1", "b2" };
        QTest::newRow("key descending") << 0 << int(Qt::DescendingOrder) << QStringList { "x", "t", "s" }
                                        << QStringList { "q", "p" } << QStringList { "b2", "a1" };
        // Equal values keep their earlier (key) order.
        QTest::newRow("value ascending") << 1 << int(Qt::AscendingOrder) << QStringList { "t", "x", "s" }
                                         << QStringList { "q", "p" } << QStringList { "b2", "a1" };
        QTest::newRow("value descending") << 1 << int(Qt::DescendingOrder) << QStringList { "s", "t", "x" }
                                          << QStringList { "p", "q" } << QStringList { "a1", "b2" };
    }

    void sortsByTheClickedColumn()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, top);
        QFETCH(QStringList, nested);
        QFETCH(QStringList, later);
        LuaVariables inspector(nullptr);
        LuaVariablesModel& model = *inspector.model();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Values: x "table", t "table" (equal, kept in order), s "text".
        loadSample(model);
        QCOMPARE(keys(model), (QStringList { "s", "t", "x" }));

        // Created after loading, so only a reset caused by the sort is counted. One is expected
        // even for ascending keys, where the rows are already in place.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        inspector.variableTree()->sortByColumn(column, Qt::SortOrder(order));
        QVERIFY(!reset.isEmpty());
        QCOMPARE(keys(model), top);
        // x is looked up after the reset, which invalidates any index taken before it.
        QCOMPARE(keys(model, child(model, "x")), nested);

        // Later answers follow the last order asked for.
        model.luaVariables(
            QStringLiteral("_G.t"), { var("b2", 3, "1", "_G.t.b2"), var("a1", 3, "2", "_G.t.a1") });
        QCOMPARE(keys(model, child(model, "t")), later);
    }

    // Value types 0 and 7 lie on either side of the known range 1 to 6 and give an empty path, so
    // no icon.
    void showsKeysValuesAndIcons_data()
    {
        QTest::addColumn<int>("valueType");
        QTest::addColumn<QString>("icon");
        QTest::newRow("placeholder") << 0 << "";
        QTest::newRow("nil") << 1 << ":/treeIcons/icons/data.png";
        QTest::newRow("boolean") << 2 << ":/treeIcons/icons/data.png";
        QTest::newRow("number") << 3 << ":/treeIcons/icons/data.png";
        QTest::newRow("table") << 4 << ":/treeIcons/icons/table2_selection_block.png";
        QTest::newRow("string") << 5 << ":/treeIcons/icons/lightbulb_on.png";
        QTest::newRow("other") << 6 << ":/treeIcons/icons/code.png";
        QTest::newRow("unknown") << 7 << "";
    }

    void showsKeysValuesAndIcons()
    {
        QFETCH(int, valueType);
        QFETCH(QString, icon);
        LuaVariablesModel model(nullptr);
        model.luaVariables(QString(), { var("k", valueType, "v", "_G.k") });
        const QModelIndex index = model.index(0, 0);
        QCOMPARE(LuaVariablesModel::iconPath(valueType), icon);
        // The icon belongs to the key column; the value column has none for any type.
        QCOMPARE(model.data(index, Qt::DecorationRole).isValid(), !icon.isEmpty());
        QVERIFY(!model.data(model.index(0, 1), Qt::DecorationRole).isValid());
        QCOMPARE(model.data(index).toString(), QStringLiteral("k"));
        QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("v"));
        QVERIFY(!model.data(index, Qt::ToolTipRole).isValid());
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Key"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
        // The exact flags matter: without the editable flag a double click cannot start changing a
        // value that exists only in the engine.
        QCOMPARE(model.flags(index), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }

    // Fixes what the form file sets up. The slots and menu rely on these object names, and sorting
    // needs both the enabled flag and a visible indicator in the header.
    void form()
    {
        LuaVariables inspector(nullptr);
        QTreeView* tree = inspector.findChild<QTreeView*>(QStringLiteral("variableTree"));
        QVERIFY(tree);
        QCOMPARE(tree->model(), inspector.model());
        QVERIFY(tree->isSortingEnabled());
        QCOMPARE(tree->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(tree->header()->defaultSectionSize(), 175);
        QVERIFY(tree->header()->isSortIndicatorShown());
        QStringList entries;
        for (QAction* action : inspector.contextMenuObject()->actions())
            entries << action->text();
        QCOMPARE(entries, (QStringList { "Copy variable name", "Copy value", "Refresh" }));
        // With no engine attached, the signal alone shows that Refresh works, and that it asks for
        // the top level.
        QSignalSpy asked(&inspector, &LuaVariables::getVariables);
        inspector.findChild<QAction*>(QStringLiteral("actionRefresh"))->trigger();
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.first().first().toString(), QString());
    }

    void contextMenuOpensOnRequest()
    {
        LuaVariables dialog(nullptr);
        // The menu is placed relative to the tree, so the window has to be on screen before the
        // probe asks for it.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(menuShownFor(dialog.variableTree(), dialog.contextMenuObject()), dialog.contextMenuObject());
    }
};

// The class is declared in this source file with Q_OBJECT, so the moc output has to be included
// after it or the slots would not link.
QTEST_MAIN(tst_LuaVariables)
#include "tst_luavariables.moc"
