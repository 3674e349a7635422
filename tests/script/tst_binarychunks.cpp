// Compiled chunks (what string.dump makes) through every way the engine's Lua compiles code:
// Lua 5.1's loader does not verify them, so each way takes source text only and refuses a chunk
// that starts as compiled code with a clear error, before any of it runs. Source text, and
// string.dump itself, keep working.
#include "script/boundedlib.h"
#include "script/luafunctions.h"
#include "script/luahost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Nortavex::Script::ILuaPtr;
using Nortavex::Script::LuaHost;

namespace
{

// The part that the refusal messages share. The tests search for it inside the message, since each
// loader may put other text around it.
const QString Refused = QStringLiteral("binary chunk refused");

// Makes `chunk`, a compiled function that sets the global `ran`, and writes it to the files
// chunk.luac and (after a '#!' line) hashbang.luac in dir.
const char prelude[] = "local dir = ... "
                       "chunk = string.dump(function() ran = true end) "
                       "local f = assert(io.open(dir .. '/chunk.luac', 'wb')) f:write(chunk) f:close() "
                       "f = assert(io.open(dir .. '/hashbang.luac', 'wb')) "
                       "f:write('#!/usr/bin/lua\\n' .. chunk) f:close() ";

} // namespace

// The global ran is the witness in the refusal tests that use LuaHost: the dumped function would
// set it, so it must still be nil afterwards. The tests for source text use the result 42 as their
// sign of success.
class tst_BinaryChunks : public QObject
{
    Q_OBJECT

private slots:
    void refusedByEveryLoader_data();
    void refusedByEveryLoader();
    void refusedByTheHostsLoad_data();
    void refusedByTheHostsLoad();
    void fileLoaderRefusesInAPlainState();
    void sourceTextStillLoads_data();
    void sourceTextStillLoads();
};

void tst_BinaryChunks::refusedByEveryLoader_data()
{
    // The code gives the loader's error message, or nothing when the chunk was taken.
    QTest::addColumn<QByteArray>("code");
    // If the loader took the chunk, the row would run it and return a nil message, so both the
    // message check and the check of ran would fail.
    QTest::newRow("loadstring") << QByteArray("local f, e = loadstring(chunk) if f then f() end return e");
    QTest::newRow("loadstring with a name")
        << QByteArray("local f, e = loadstring(chunk, '=named') if f then f() end return e");
    // load calls its reader until it gets nil. This one hands over the whole chunk on the first
    // call and ends the input on the second.
    QTest::newRow("load, all at once") << QByteArray(
        "local once = chunk local f, e = load(function() local p = once once = nil return p end) "
        "if f then f() end return e");
    // The reader gives one byte, then the rest, then nil from the missing third entry. The refusal
    // must not depend on the first piece holding more than one byte.
    QTest::newRow("load, its first byte alone")
        << QByteArray("local halves = { chunk:sub(1, 1), chunk:sub(2) } local i = 0 "
                      "local f, e = load(function() i = i + 1 return halves[i] end) "
                      "if f then f() end return e");
    QTest::newRow("loadfile") << QByteArray(
        "local f, e = loadfile(dir .. '/chunk.luac') if f then f() end return e");
    // Lua's file loader skips a first line that starts with '#', so the compiled code begins only
    // after it and has to be recognised there.
    QTest::newRow("loadfile after a '#!' line")
        << QByteArray("local f, e = loadfile(dir .. '/hashbang.luac') if f then f() end return e");
    // dofile raises its error instead of returning it, so pcall is needed to get the message as
    // the second value.
    QTest::newRow("dofile, caught") << QByteArray(
        "local ok, e = pcall(dofile, dir .. '/chunk.luac') return e");
    // require puts the module name in place of the question mark, which leads it to the chunk.luac
    // that the prelude wrote.
    QTest::newRow("require, caught") << QByteArray(
        "package.path = dir .. '/?.luac' local ok, e = pcall(require, 'chunk') return e");
    QTest::newRow("require after a '#!' line, caught")
        << QByteArray("package.path = dir .. '/?.luac' local ok, e = pcall(require, 'hashbang') return e");
}

void tst_BinaryChunks::refusedByEveryLoader()
{
    QFETCH(QByteArray, code);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LuaHost host;
    QVERIFY(host.open());
    ILuaPtr lua = host.holder(QStringLiteral("test"));
    lua_State* L = lua->state();
    QString error;
    // The prelude and the row's code are compiled as one chunk, so the row can use the local dir
    // as well as the global chunk. This outer code is source text and must load.
    QVERIFY2(lua->load(QByteArray(prelude) + code, QStringLiteral("attack"), error), qPrintable(error));
    luaP_pushString(L, dir.path());
    // One argument, the directory that the prelude reads from "...", and one result, the loader's
    // message.
    QVERIFY2(lua->pcall(1, 1, QStringLiteral("attack"), error), qPrintable(error));
    const QString message = luaP_toString(L, -1);
    QVERIFY2(message.contains(Refused), qPrintable(message));
    lua_getglobal(L, "ran");
    QVERIFY2(lua_isnil(L, -1), "the compiled chunk ran");
    lua_settop(L, 0);
}

void tst_BinaryChunks::refusedByTheHostsLoad_data()
{
    // What the console, a script action or condition hands the engine to compile.
    QTest::addColumn<bool>("patched");
    QTest::newRow("a dumped function") << false;
    // A string constant of size 0, which the loader leaves a null pointer: using it crashes.
    QTest::newRow("a dumped function with an empty constant") << true;
}

void tst_BinaryChunks::refusedByTheHostsLoad()
{
    QFETCH(bool, patched);
    LuaHost host;
    QVERIFY(host.open());
    ILuaPtr lua = host.holder(QStringLiteral("test"));
    lua_State* L = lua->state();
    QString error;
    // The script dumps a function that holds the constant ZZZZ. When called with true, it rewrites
    // that constant: the stored size 5, four letters and a closing zero byte, becomes 0 and the
    // letters go. The pattern expects the size as eight bytes with the lowest first. Assigning to
    // d alone drops the match count that gsub also returns.
    QVERIFY(lua->load("local d = string.dump(function() ran = #'ZZZZ' end) "
                      "if ... then d = d:gsub('\\4\\5%z%z%z%z%z%z%zZZZZ%z', '\\4' .. ('\\0'):rep(8)) end "
                      "return d",
        QStringLiteral("dump"), error));
    lua_pushboolean(L, patched);
    QVERIFY2(lua->pcall(1, 1, QStringLiteral("dump"), error), qPrintable(error));
    std::size_t length = 0;
    const char* bytes = lua_tolstring(L, -1, &length);
    // The chunk contains zero bytes, so its length has to be passed along. The bytes are copied
    // before the stack is cleared, because Lua may free the string once nothing refers to it.
    const QByteArray chunk(bytes, int(length));
    lua_settop(L, 0);
    // Compiled Lua code starts with the escape byte, so this confirms that the input is what the
    // test means to offer.
    QCOMPARE(chunk.at(0), '\033');
    // Shows that the rewrite really took place. If the pattern did not match, ZZZZ would still be
    // there and the second row would only repeat the first.
    QCOMPARE(chunk.contains("ZZZZ"), !patched);

    QVERIFY(!lua->load(chunk, QStringLiteral("Script node"), error));
    QVERIFY2(error.contains(Refused), qPrintable(error));
    // A refused load leaves nothing on the stack; the reason comes back through error alone.
    QCOMPARE(lua_gettop(L), 0);
    // The state goes on.
    QVERIFY(lua->load("return 40 + 2", QStringLiteral("next"), error));
    QVERIFY2(lua->pcall(0, 1, QStringLiteral("next"), error), qPrintable(error));
    QCOMPARE(int(lua_tointeger(L, -1)), 42);
    lua_settop(L, 0);
    // Neither the refused load nor the script run after it may have executed the dumped function.
    lua_getglobal(L, "ran");
    QVERIFY(lua_isnil(L, -1));
    lua_settop(L, 0);
}

// Script plug-ins' descriptors are read in a state of their own, without the engine's libraries.
void tst_BinaryChunks::fileLoaderRefusesInAPlainState()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A bare state without LuaHost, so the refusal has to come from loadFileBounded itself.
    lua_State* L = luaL_newstate();
    QVERIFY(L);
    luaL_openlibs(L);
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("descriptor.plugin")));
    QCOMPARE(luaL_dostring(L, "return string.dump(function() ran = true end)"), 0);
    {
        // The inner block ends the life of the file object, which flushes and closes it before the
        // loader opens the same path.
        QFile file(QFile::decodeName(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        std::size_t length = 0;
        // The pointer stays valid because the dumped string remains on the stack until after the
        // block.
        const char* bytes = lua_tolstring(L, -1, &length);
        file.write(bytes, qint64(length));
    }
    lua_settop(L, 0);
    QVERIFY(Nortavex::Script::loadFileBounded(L, path.constData()) != 0);
    QVERIFY2(luaP_toString(L, -1).contains(Refused), qPrintable(luaP_toString(L, -1)));
    // Unlike the host's load, this function leaves its error message on the stack, and nothing
    // besides it.
    QCOMPARE(lua_gettop(L), 1);
    lua_settop(L, 0);

    QFile text(QFile::decodeName(path));
    QVERIFY(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The same path now holds source text after a '#!' line, which the loader has to skip. This
    // also shows that the state still works after the refusal.
    text.write("#!/usr/bin/lua\nname = 'descriptor'\n");
    text.close();
    QCOMPARE(Nortavex::Script::loadFileBounded(L, path.constData()), 0);
    // Loading only compiles the text; the global name exists once the function has run.
    QCOMPARE(lua_pcall(L, 0, 0, 0), 0);
    lua_getglobal(L, "name");
    QCOMPARE(luaP_toString(L, -1), QStringLiteral("descriptor"));
    lua_close(L);
}

// Each row comes to 42 by way of one loader. In the last row the inner source returns a string of
// the escape byte and "Lua", which is 4 bytes long, and 4 + 38 = 42.
void tst_BinaryChunks::sourceTextStillLoads_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::newRow("loadstring") << QByteArray("return loadstring('return 42')()");
    QTest::newRow("load") << QByteArray(
        "local once = 'return 42' return load(function() local p = once once = nil return p end)()");
    // The row writes its own file first, so it also relies on io working in the host's state.
    QTest::newRow("loadfile after a '#!' line")
        << QByteArray("local f = assert(io.open(dir .. '/t.lua', 'w')) f:write('#!/usr/bin/lua\\nreturn 42') "
                      "f:close() return assert(loadfile(dir .. '/t.lua'))()");
    QTest::newRow("require") << QByteArray(
        "local f = assert(io.open(dir .. '/m.lua', 'w')) f:write('return 42') f:close() "
        "package.path = dir .. '/?.lua' return require('m')");
    // Text that merely holds the signature's byte later on.
    QTest::newRow("an escape inside a string")
        << QByteArray("return #loadstring('return \"\\27Lua\"')() + 38");
}

void tst_BinaryChunks::sourceTextStillLoads()
{
    QFETCH(QByteArray, code);
    // Each row gets a new directory and a new host, so no file or loaded module carries over from
    // the row before.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LuaHost host;
    QVERIFY(host.open());
    ILuaPtr lua = host.holder(QStringLiteral("test"));
    lua_State* L = lua->state();
    QString error;
    // The directory arrives as the chunk's argument; rows that need no file ignore it.
    QVERIFY2(lua->load("local dir = ... " + code, QStringLiteral("text"), error), qPrintable(error));
    luaP_pushString(L, dir.path());
    QVERIFY2(lua->pcall(1, 1, QStringLiteral("text"), error), qPrintable(error));
    // A result that is not a number reads as 0 and fails the comparison.
    QCOMPARE(int(lua_tointeger(L, -1)), 42);
    lua_settop(L, 0);
}

QTEST_GUILESS_MAIN(tst_BinaryChunks)
#include "tst_binarychunks.moc"
