/*
 * Runs luaP_checkArguments on pairs of a rule string and a Lua argument list and compares the
 * outcome with the expected error text. A rule has one letter per parameter, and the capital form
 * of a letter also admits nil. For each row, rules() creates a fresh Lua state, binds the rule to
 * the native function checked, and calls that from a one-line script. An empty message in the
 * table means that the call must succeed.
 */
#include "script/luafunctions.h"

#include <QtTest>

// Native function that checks its arguments against the rule in upvalue 1 and returns true.
static int checked(lua_State* L)
{
    // Kept as an upvalue, the rule does not take up an argument slot, so the stack holds exactly
    // what the script passed.
    const char* rule = lua_tostring(L, lua_upvalueindex(1));
    // A mismatch raises a Lua error and does not return here, so true is pushed only for accepted
    // arguments.
    luaP_checkArguments(L, rule);
    lua_pushboolean(L, 1);
    return 1;
}

// Deleter for QScopedPointer, whose default would call delete on a state that only lua_close can
// free. It also runs for a null pointer, which is what luaL_newstate returns when memory runs out.
struct LuaCloser {
    static void cleanup(lua_State* L)
    {
        if (L)
            lua_close(L);
    }
};

class tst_ArgumentCheck : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
};

void tst_ArgumentCheck::rules_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<QString>("message"); // empty: accepted

    QTest::newRow("empty rule, no arguments") << QByteArray("") << QByteArray("") << QString();
    QTest::newRow("empty rule, one argument")
        << QByteArray("") << QByteArray("1") << "This function requires 0 parameter(s), not 1.";
    QTest::newRow("too few") << QByteArray("nn") << QByteArray("1")
                             << "This function requires 2 parameter(s), not 1.";
    // The count must equal the length of the rule, capitals included: two arguments for "nnNN" are
    // reported as 2 out of 4. Optional parameters are passed as explicit nils, as in the next row.
    QTest::newRow("optional still counted")
        << QByteArray("nnNN") << QByteArray("1, 2") << "This function requires 4 parameter(s), not 2.";
    QTest::newRow("optional as nil") << QByteArray("nnNN") << QByteArray("1, 2, nil, nil") << QString();
    QTest::newRow("too many") << QByteArray("n") << QByteArray("1, 2")
                              << "This function requires 1 parameter(s), not 2.";

    QTest::newRow("n number") << QByteArray("n") << QByteArray("3.5") << QString();
    // Strings that Lua can convert to a number pass as numbers; in the same way, numbers pass as
    // strings for the letter s further down.
    QTest::newRow("n numeric string") << QByteArray("n") << QByteArray("'12'") << QString();
    QTest::newRow("n text") << QByteArray("n") << QByteArray("'abc'")
                            << "Parameter 1 must be a number, not a string.";
    // The first argument fits s, so the message must name position 2.
    QTest::newRow("n nil") << QByteArray("sn") << QByteArray("'x', nil")
                           << "Parameter 2 must be a number, not a nil.";
    QTest::newRow("N nil") << QByteArray("N") << QByteArray("nil") << QString();
    QTest::newRow("N table") << QByteArray("N") << QByteArray("{}")
                             << "Parameter 1 must be a number or nil, not a table.";

    QTest::newRow("s string") << QByteArray("s") << QByteArray("'x'") << QString();
    QTest::newRow("s number") << QByteArray("s") << QByteArray("12") << QString();
    QTest::newRow("s boolean") << QByteArray("ns") << QByteArray("1, true")
                               << "Parameter 2 must be a string, not a boolean.";
    QTest::newRow("S nil") << QByteArray("S") << QByteArray("nil") << QString();
    QTest::newRow("S function") << QByteArray("S") << QByteArray("print")
                                << "Parameter 1 must be a string or nil, not a function.";

    QTest::newRow("b boolean") << QByteArray("b") << QByteArray("false") << QString();
    // The letter b takes numbers as well as booleans, which is why its message names both.
    QTest::newRow("b number") << QByteArray("b") << QByteArray("0") << QString();
    QTest::newRow("b text") << QByteArray("nnnnnb") << QByteArray("1, 2, 3, 4, 5, 'x'")
                            << "Parameter 6 must be a number or boolean, not a string.";

    QTest::newRow("f function") << QByteArray("f") << QByteArray("print") << QString();
    QTest::newRow("f number") << QByteArray("f") << QByteArray("1")
                              << "Parameter 1 must be a function, not a number.";
    QTest::newRow("F nil") << QByteArray("F") << QByteArray("nil") << QString();
    QTest::newRow("F text") << QByteArray("F") << QByteArray("'x'")
                            << "Parameter 1 must be a function or nil, not a string.";

    // The letter c wants a string that names a global function.
    QTest::newRow("c global function") << QByteArray("c") << QByteArray("'print'") << QString();
    QTest::newRow("c unknown name") << QByteArray("nc") << QByteArray("1, 'noSuchFunction'")
                                    << "Parameter 2 must be a valid function name.";
    // The global string exists but is a table, so finding the name is not enough.
    QTest::newRow("c global that is no function")
        << QByteArray("c") << QByteArray("'string'") << "Parameter 1 must be a valid function name.";
    // The type is checked before the name is looked up, hence the message about a string.
    QTest::newRow("c table") << QByteArray("c") << QByteArray("{}")
                             << "Parameter 1 must be a string, not a table.";

    // Here the rule is at fault, not the arguments. The position counts letters of the rule: n
    // passes and x is the second.
    QTest::newRow("unknown letter") << QByteArray("nx") << QByteArray("1, 2")
                                    << "Error in parameter definitions (nx) at 2.";
}

void tst_ArgumentCheck::rules()
{
    QFETCH(QByteArray, rule);
    QFETCH(QByteArray, arguments);
    QFETCH(QString, message);

    QScopedPointer<lua_State, LuaCloser> state(luaL_newstate());
    lua_State* L = state.data();
    // The standard libraries supply print and string, which some rows use.
    luaL_openlibs(L);
    lua_pushstring(L, rule.constData());
    // Pops the rule string pushed just before and makes it upvalue 1 of the closure.
    lua_pushcclosure(L, checked, 1);
    lua_setglobal(L, "checked");
    // The arguments are pasted in as Lua source, so nil, {} and print are evaluated by the script
    // itself.
    const QByteArray code = "return checked(" + arguments + ")";
    QCOMPARE(luaL_loadstring(L, code.constData()), 0);
    const int status = lua_pcall(L, 0, 1, 0);
    if (message.isEmpty()) {
        QVERIFY2(status == 0, qPrintable(luaP_toString(L, -1)));
        QVERIFY(lua_toboolean(L, -1));
    } else {
        // luaL_loadstring names the chunk after its source, so the row "n text" expects the prefix
        // [string "return checked('abc')"]:1: before its message. Lua shortens long sources in
        // that prefix, so the arguments of failing rows have to stay short.
        QVERIFY(status != 0);
        // luaL_error names the calling line of the script first.
        QCOMPARE(luaP_toString(L, -1),
            QStringLiteral("[string \"%1\"]:1: %2").arg(QString::fromLatin1(code), message));
    }
}

QTEST_GUILESS_MAIN(tst_ArgumentCheck)
#include "tst_argumentcheck.moc"
