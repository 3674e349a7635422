/*
 * Calls the luaP_ helpers on real Lua states and checks both what they return and what they leave
 * on the stack. A test builds its own LuaState, pushes a value directly or by running a short
 * chunk, calls a helper and compares values and stack height. Slots ending in _data fill the table
 * whose rows Qt Test feeds to the slot of the same name without that ending, so column names and
 * types must match the QFETCH lines there. The tests share no Lua state.
 */
#include "script/luafunctions.h"

#include <QtTest>

// A fresh Lua state per test, closed at the end.
class LuaState
{
public:
    LuaState()
        : L(luaL_newstate())
    {
        // Chunks in the rows use print and error, so the standard libraries have to be loaded.
        luaL_openlibs(L);
    }
    ~LuaState() { lua_close(L); }
    // Lets the object be passed straight to the Lua API. The pointer is only borrowed and dies
    // with this object.
    operator lua_State*() const { return L; }
    lua_State* L;
};

class tst_LuaFunctions : public QObject
{
    Q_OBJECT

private slots:
    void pcallStackDiscipline_data();
    void pcallStackDiscipline();
    void pcallRefusesShortStack();
    void refMakesRegistryCopy_data();
    void refMakesRegistryCopy();
    void toString_data();
    void toString();
    void toStringKeepsNumbersOnStack();
    void toByteArray_data();
    void toByteArray();
    void pushRoundTrip_data();
    void pushRoundTrip();
    void registerConstantsIntoTopTable();
    void registerConstantsIntoNamedField();
    void registerConstantsNeedsTable();
    void registerMetaDataLeavesMetatable();
};

void tst_LuaFunctions::pcallStackDiscipline_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("nargs");
    QTest::addColumn<int>("nresults");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("results"); // comma-joined tostring() of what is left above the sentinel
    // A piece that the error text must contain; read only on rows where ok is false.
    QTest::addColumn<QString>("errorPart");

    // The test pushes 3 + i for each argument, so a = 3 and b = 4 give 3 + 4 = 7 and 3 * 4 = 12.
    QTest::newRow("exact results") << QByteArray("return function(a, b) return a + b, a * b end") << 2 << 2
                                   << true << "7,12" << QString();
    QTest::newRow("missing results are nil")
        << QByteArray("return function() return 1 end") << 0 << 3 << true << "1,nil,nil" << QString();
    QTest::newRow("surplus results dropped")
        << QByteArray("return function() return 1, 2, 3 end") << 0 << 1 << true << "1" << QString();
    QTest::newRow("no results") << QByteArray("return function() end") << 2 << 0 << true << "" << QString();
    // On failing rows only "table" has a meaning in results; the "*" just says that the error
    // value is a string, which is then compared with the error text.
    QTest::newRow("error text") << QByteArray("return function() error('boom') end") << 1 << 2 << false << "*"
                                << "boom";
    // Even with no results asked for, a failed call leaves its error value, so the caller has one
    // value to pop.
    QTest::newRow("error has traceback")
        << QByteArray("return function() error('deep') end") << 0 << 0 << false << "*"
        << "stack traceback";
    // An error that is not a string stays on the stack as the table it was, while the error text
    // can only describe it.
    QTest::newRow("error table") << QByteArray("return function() error({}) end") << 2 << 1 << false
                                 << "table"
                                 << "table value";
    // The chunk leaves the number 5 where the function belongs, so the failure comes from the call
    // itself.
    QTest::newRow("calling a non-function") << QByteArray("return 5") << 0 << 1 << false << "*"
                                            << "attempt to call";
}

// The stack is built as sentinel, function, arguments. The call must swap the function and its
// arguments for exactly nresults values, or for one error value; a call that pops too much would
// take the sentinel with it.
void tst_LuaFunctions::pcallStackDiscipline()
{
    QFETCH(QByteArray, code);
    QFETCH(int, nargs);
    QFETCH(int, nresults);
    QFETCH(bool, ok);
    QFETCH(QString, results);
    QFETCH(QString, errorPart);

    LuaState L;
    lua_pushliteral(L, "sentinel");
    // Each chunk returns one value, which lands at index 2, right below the arguments.
    QCOMPARE(luaL_dostring(L, code.constData()), 0);
    for (int i = 0; i < nargs; ++i)
        lua_pushinteger(L, 3 + i);
    QString error;
    QCOMPARE(luaP_pcall(L, nargs, nresults, nullptr, QStringLiteral("test"), error), ok);
    QCOMPARE(luaP_toString(L, 1), QStringLiteral("sentinel"));
    if (ok) {
        QVERIFY(error.isEmpty());
        // One is for the sentinel: with nresults 3 the top is 4, even if the function returned
        // fewer or more values.
        QCOMPARE(lua_gettop(L), 1 + nresults);
        QStringList texts;
        // luaP_toString gives an empty string for nil, so nil is spelled out to show up in the
        // joined text.
        for (int i = 2; i <= lua_gettop(L); ++i)
            texts << (lua_isnil(L, i) ? QStringLiteral("nil") : luaP_toString(L, i));
        QCOMPARE(texts.join(QLatin1Char(',')), results);
    } else {
        QCOMPARE(lua_gettop(L), 2);
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        if (results == QLatin1String("table"))
            QVERIFY(lua_istable(L, -1));
        else
            QCOMPARE(luaP_toString(L, -1), error);
    }
}

// A call with 3 arguments needs 4 stack entries including the function, but only one is there. It
// must fail without touching values it does not have.
void tst_LuaFunctions::pcallRefusesShortStack()
{
    LuaState L;
    lua_pushinteger(L, 1);
    QString error;
    QVERIFY(!luaP_pcall(L, 3, 0, nullptr, QStringLiteral("short"), error));
    QVERIFY(error.contains(QStringLiteral("short")));
    // Still exactly one value for the caller to pop.
    QCOMPARE(lua_gettop(L), 2);
    // With a null state there is no stack to leave an error on, so only the return value is
    // checked.
    QVERIFY(!luaP_pcall(nullptr, 0, 0, nullptr, QStringLiteral("none"), error));
}

void tst_LuaFunctions::refMakesRegistryCopy_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("referenced");
    QTest::newRow("function") << QByteArray("return print") << true;
    QTest::newRow("table") << QByteArray("return {}") << true;
    // Unlike nil, false is a value of its own and gets a reference.
    QTest::newRow("false") << QByteArray("return false") << true;
    QTest::newRow("string") << QByteArray("return 'x'") << true;
    // luaL_ref would answer LUA_REFNIL for nil; the helper must answer LUA_NOREF, just as for an
    // index without a value.
    QTest::newRow("nil") << QByteArray("return nil") << false;
}

void tst_LuaFunctions::refMakesRegistryCopy()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, referenced);
    LuaState L;
    QCOMPARE(luaL_dostring(L, value.constData()), 0);
    QCOMPARE(lua_gettop(L), 1);
    const int ref = luaP_ref(L, 1);
    // luaL_ref pops the value it stores, but this helper must leave the caller's stack as it was.
    QCOMPARE(lua_gettop(L), 1);
    if (!referenced) {
        QCOMPARE(ref, LUA_NOREF);
        return;
    }
    QVERIFY(ref >= 0);
    // Puts the stored value at index 2; the raw comparison then shows that it is the same table or
    // function, not one that merely looks alike.
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    QVERIFY(lua_rawequal(L, 1, 2));
    // Gives the registry slot back. The stack holds two values now, so index 5 below is past the
    // top.
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    // An index past the top holds no value.
    QCOMPARE(luaP_ref(L, 5), LUA_NOREF);
}

void tst_LuaFunctions::toString_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("withDefault");
    const QString def = QStringLiteral("default");
    QTest::newRow("string") << QByteArray("return 'text'") << "text"
                            << "text";
    // Numbers count as text here and do not fall back to the default; luaP_toByteArray treats them
    // the other way.
    QTest::newRow("integer") << QByteArray("return 42") << "42"
                             << "42";
    QTest::newRow("fraction") << QByteArray("return 1.5") << "1.5"
                              << "1.5";
    QTest::newRow("utf8") << QByteArray("return '\xc3\xa4'") << QStringLiteral("\u00e4")
                          << QStringLiteral("\u00e4");
    // Lua turns the escape into a zero byte, which makes three characters. The explicit length
    // keeps fromLatin1 from stopping at that byte.
    QTest::newRow("zero byte") << QByteArray("return 'a\\0b'") << QString::fromLatin1("a\0b", 3)
                               << QString::fromLatin1("a\0b", 3);
    QTest::newRow("nil") << QByteArray("return nil") << QString() << def;
    // Lua's own tostring would give "true", but this helper converts strings and numbers only.
    QTest::newRow("boolean") << QByteArray("return true") << QString() << def;
    QTest::newRow("table") << QByteArray("return {}") << QString() << def;
    QTest::newRow("function") << QByteArray("return print") << QString() << def;
}

void tst_LuaFunctions::toString()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, plain);
    QFETCH(QString, withDefault);
    LuaState L;
    QCOMPARE(luaL_dostring(L, value.constData()), 0);
    QCOMPARE(luaP_toString(L, -1), plain);
    QCOMPARE(luaP_toString(L, -1, QStringLiteral("default")), withDefault);
    QCOMPARE(lua_gettop(L), 1);
}

// lua_tolstring changes a number in place into a string, which would upset a lua_next walk if the
// number were a key. The helper must return the text and leave the number alone.
void tst_LuaFunctions::toStringKeepsNumbersOnStack()
{
    LuaState L;
    lua_pushnumber(L, 7);
    QCOMPARE(luaP_toString(L, 1), QStringLiteral("7"));
    QCOMPARE(lua_type(L, 1), LUA_TNUMBER);
}

void tst_LuaFunctions::toByteArray_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("withDefault");
    const QByteArray def("default");
    QTest::newRow("string") << QByteArray("return 'abc'") << QByteArray("abc") << QByteArray("abc");
    // Lua's escapes are decimal, so this is the four bytes 0, 'a', 0, 255. Without the length the
    // literal would end at its first byte.
    QTest::newRow("zero bytes") << QByteArray("return '\\0a\\0\\255'") << QByteArray("\0a\0\xff", 4)
                                << QByteArray("\0a\0\xff", 4);
    // An empty string is still a string, so the default must not replace it. The null and the
    // empty QByteArray compare equal.
    QTest::newRow("empty") << QByteArray("return ''") << QByteArray() << QByteArray("");
    QTest::newRow("number") << QByteArray("return 12") << QByteArray() << def;
    QTest::newRow("nil") << QByteArray("return nil") << QByteArray() << def;
    QTest::newRow("table") << QByteArray("return {}") << QByteArray() << def;
}

void tst_LuaFunctions::toByteArray()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, withDefault);
    LuaState L;
    QCOMPARE(luaL_dostring(L, value.constData()), 0);
    QCOMPARE(luaP_toByteArray(L, -1), plain);
    QCOMPARE(luaP_toByteArray(L, -1, QByteArray("default")), withDefault);
    QCOMPARE(lua_gettop(L), 1);
}

void tst_LuaFunctions::pushRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("zero bytes") << QByteArray("\0\x01\0", 3);
    QTest::newRow("high bytes") << QByteArray("\xff\xfe\x80");
    QTest::newRow("empty") << QByteArray();
}

void tst_LuaFunctions::pushRoundTrip()
{
    QFETCH(QByteArray, bytes);
    LuaState L;
    luaP_pushByteArray(L, bytes);
    // A push that stopped at the first zero byte would give 0 instead of 3 for the first row.
    QCOMPARE(int(lua_objlen(L, -1)), bytes.size());
    QCOMPARE(luaP_toByteArray(L, -1), bytes);
    // The raw bytes need not be valid UTF-8, so they are added as hex: 00 01 00 becomes "000100".
    const QString text = QStringLiteral("Gr\u00fc\u00dfe \u20ac") + QString::fromLatin1(bytes.toHex());
    luaP_pushString(L, text);
    QCOMPARE(luaP_toString(L, -1), text);
    QCOMPARE(luaP_toByteArray(L, -1), text.toUtf8());
}

// The null name ends the list. The value cannot serve for that, as DONE is 0 too.
static const luaP_Const sendValues[] = { { "WAIT", 1 }, { "WAIT_RESET", 2 }, { "DONE", 0 }, { nullptr, 0 } };

void tst_LuaFunctions::registerConstantsIntoTopTable()
{
    LuaState L;
    lua_newtable(L);
    luaP_register_constants(L, sendValues);
    QCOMPARE(lua_gettop(L), 1);
    lua_setglobal(L, "values");
    QCOMPARE(luaL_dostring(L, "return values.WAIT, values.WAIT_RESET, values.DONE"), 0);
    QCOMPARE(int(lua_tointeger(L, 1)), 1);
    QCOMPARE(int(lua_tointeger(L, 2)), 2);
    // lua_tointeger also gives 0 for nil, so the type check is what proves that DONE was set.
    QCOMPARE(lua_type(L, 3), LUA_TNUMBER);
    QCOMPARE(int(lua_tointeger(L, 3)), 0);

    lua_settop(L, 0);
    lua_newtable(L);
    // A null name means the same as the call without a name: the constants go into the top table
    // itself.
    luaP_register_constants(L, nullptr, sendValues);
    lua_getfield(L, -1, "WAIT_RESET");
    QCOMPARE(int(lua_tointeger(L, -1)), 2);
}

void tst_LuaFunctions::registerConstantsIntoNamedField()
{
    LuaState L;
    lua_newtable(L);
    luaP_register_constants(L, "SendRetVals", sendValues);
    QCOMPARE(lua_gettop(L), 1);
    lua_setglobal(L, "library");
    QCOMPARE(luaL_dostring(L, "return library.SendRetVals.WAIT, library.WAIT"), 0);
    QCOMPARE(int(lua_tointeger(L, 1)), 1);
    // The constants must be in the sub-table only and not in the outer one as well.
    QVERIFY(lua_isnil(L, 2));
}

// Without a table on top both forms must do nothing. A Lua error here would be outside a protected
// call and end the process.
void tst_LuaFunctions::registerConstantsNeedsTable()
{
    LuaState L;
    lua_pushinteger(L, 3);
    luaP_register_constants(L, "named", sendValues);
    luaP_register_constants(L, sendValues);
    QCOMPARE(lua_gettop(L), 1);
    QCOMPARE(int(lua_tointeger(L, 1)), 3);
    lua_newtable(L);
    // A null list is accepted and adds nothing; the two values are the number and the new table.
    luaP_register_constants(L, nullptr);
    QCOMPARE(lua_gettop(L), 2);
}

// The return value tells Lua how many of the pushed values are results.
static int answer(lua_State* L)
{
    lua_pushinteger(L, 42);
    return 1;
}

void tst_LuaFunctions::registerMetaDataLeavesMetatable()
{
    LuaState L;
    static const luaL_Reg methods[] = { { "answer", answer }, { nullptr, nullptr } };
    luaP_registerMetaData(L, "Test.Object", methods);
    QCOMPARE(lua_gettop(L), 1);
    QVERIFY(lua_istable(L, 1));
    luaL_getmetatable(L, "Test.Object");
    QVERIFY(lua_rawequal(L, 1, 2));
    // With __index pointing at the metatable itself, methods stored there are found through an
    // object.
    lua_getfield(L, 1, "__index");
    QVERIFY(lua_rawequal(L, 1, 3));
    lua_settop(L, 1);

    // The userdata's one byte is never read; it only carries the metatable. That is pushed as a
    // copy because lua_setmetatable pops it.
    lua_newuserdata(L, 1);
    lua_pushvalue(L, 1);
    lua_setmetatable(L, -2);
    lua_setglobal(L, "object");
    lua_settop(L, 0);
    QCOMPARE(luaL_dostring(L, "return object:answer()"), 0);
    QCOMPARE(int(lua_tointeger(L, -1)), 42);
}

QTEST_GUILESS_MAIN(tst_LuaFunctions)
#include "tst_luafunctions.moc"
