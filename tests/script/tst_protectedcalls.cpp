// The host writing and reading a state that scripts have prepared against it: a metatable on the
// globals (or on a table) that refuses a name, fails, or never ends. Each call ends within a
// second past the run limit with a Log row and a false result, and the state goes on working.
#include "backendhost.h"
#include "script/luafunctions.h"

#include <QElapsedTimer>
#include <QtTest>

using Nortavex::Script::ILuaPtr;

namespace
{

enum Call { SetGlobal, GetGlobal, SetField, GetField, Binder };

const char strictGlobals[] = "setmetatable(_G, { __newindex = function(t, k) "
                             "error('strict: undeclared ' .. k, 2) end, "
                             "__index = function(t, k) error('strict: undeclared ' .. k, 2) end })";
const char loopingGlobals[] = "setmetatable(_G, { __newindex = function() while true do end end, "
                              "__index = function() while true do end end })";
const char guardedTable[]
    = "obj = setmetatable({}, { __newindex = function() error('read-only table', 2) end, "
      "__index = function() while true do end end })";

} // namespace

Q_DECLARE_METATYPE(Call)

class tst_ProtectedCalls : public QObject
{
    Q_OBJECT

private slots:
    void hostCallsMeetScriptMetatables_data();
    void hostCallsMeetScriptMetatables();
};

void tst_ProtectedCalls::hostCallsMeetScriptMetatables_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<Call>("call");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("logged"); // part of the Log row's message; empty: no row
    const QString tooLong = QStringLiteral("script ran longer than 300 ms");
    QTest::newRow("plain globals, written") << QByteArray() << SetGlobal << true << QString();
    QTest::newRow("plain globals, read") << QByteArray("cap = 'before'") << GetGlobal << true << QString();
    QTest::newRow("strict globals refuse a write")
        << QByteArray(strictGlobals) << SetGlobal << false << QStringLiteral("strict: undeclared cap");
    QTest::newRow("strict globals refuse a read")
        << QByteArray(strictGlobals) << GetGlobal << false << QStringLiteral("strict: undeclared cap");
    QTest::newRow("a write that never ends") << QByteArray(loopingGlobals) << SetGlobal << false << tooLong;
    QTest::newRow("a read that never ends") << QByteArray(loopingGlobals) << GetGlobal << false << tooLong;
    QTest::newRow("a table that refuses a field")
        << QByteArray(guardedTable) << SetField << false << QStringLiteral("read-only table");
    QTest::newRow("a field that never comes") << QByteArray(guardedTable) << GetField << false << tooLong;
    // A plug-in bound after the scripts ran (a device switched on later) writes its globals.
    QTest::newRow("a binder meeting strict globals")
        << QByteArray(strictGlobals) << Binder << false << QString();
    QTest::newRow("a binder meeting a write that never ends")
        << QByteArray(loopingGlobals) << Binder << false << QString();
    QTest::newRow("a binder on plain globals") << QByteArray() << Binder << true << QString();
}

void tst_ProtectedCalls::hostCallsMeetScriptMetatables()
{
    QFETCH(QByteArray, setup);
    QFETCH(Call, call);
    QFETCH(bool, ok);
    QFETCH(QString, logged);
    ZandorTest::BackEndHost host;
    host.lua().setRunLimit(300);
    const QString source = QStringLiteral("tst_ProtectedCalls::call");
    {
        ILuaPtr lua = host.getLua(QStringLiteral("setup"));
        QString error;
        QVERIFY2(lua->load(setup, QStringLiteral("setup"), error), qPrintable(error));
        QVERIFY2(lua->pcall(0, 0, QStringLiteral("setup"), error), qPrintable(error));
    }

    QElapsedTimer clock;
    clock.start();
    bool done = false;
    if (call == Binder) {
        host.registerForLuaEvents(
            [&done](lua_State* L, bool open) {
                if (!open)
                    return;
                lua_pushliteral(L, "bound");
                lua_setglobal(L, "cap");
                done = true;
            },
            100);
    } else {
        ILuaPtr lua = host.getLua(QStringLiteral("call"));
        lua_State* L = lua->state();
        const int top = lua_gettop(L);
        if (call == SetField || call == GetField)
            lua_getfield(L, LUA_GLOBALSINDEX, "obj");
        if (call == SetGlobal || call == SetField)
            lua_pushliteral(L, "caption");
        switch (call) {
        case SetGlobal:
            done = luaP_setGlobal(L, "cap", &host, source);
            break;
        case GetGlobal:
            done = luaP_getGlobal(L, "cap", &host, source);
            break;
        case SetField:
            done = luaP_setField(L, -2, "cap", &host, source);
            break;
        default:
            done = luaP_getField(L, -1, "cap", &host, source);
            break;
        }
        // A read leaves one value, nil when it failed; a write none.
        const int left = (call == GetGlobal || call == GetField) ? 1 : 0;
        const int table = (call == SetField || call == GetField) ? 1 : 0;
        QCOMPARE(lua_gettop(L), top + table + left);
        if (left && !done)
            QVERIFY(lua_isnil(L, -1));
        lua_settop(L, top);
    }
    const qint64 took = clock.elapsed();
    qInfo().noquote() << QStringLiteral("answered after %1 ms").arg(took);
    QVERIFY2(took <= 300 + 2000, qPrintable(QString::number(took)));
    QCOMPARE(done, ok);

    QStringList rows;
    for (const ZandorTest::LogEntry& entry : host.logs())
        rows << entry.source + QStringLiteral(" / ") + entry.message;
    if (logged.isEmpty()) {
        QVERIFY2(rows.isEmpty(), qPrintable(rows.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows.first().startsWith(source + QStringLiteral(" / ")), qPrintable(rows.first()));
        QVERIFY2(rows.first().contains(logged), qPrintable(rows.first()));
    }

    // The state goes on.
    ILuaPtr lua = host.getLua(QStringLiteral("next"));
    QString error;
    QVERIFY(lua->load("return ('a,b'):gsub(',', ';')", QStringLiteral("next"), error));
    QVERIFY2(lua->pcall(0, 1, QStringLiteral("next"), error), qPrintable(error));
    QCOMPARE(luaP_toString(lua->state(), -1), QStringLiteral("a;b"));
    lua_settop(lua->state(), 0);
}

QTEST_GUILESS_MAIN(tst_ProtectedCalls)
#include "tst_protectedcalls.moc"
