#include "script/luaapi.h"
#include "shared/eventhelpers.h"

#include <QTest>

using namespace Nortavex;

class tst_EventHelpers : public QObject
{
    Q_OBJECT
private slots:
    void tableReadsBackInLua_data()
    {
        QTest::addColumn<bool>("null");
        QTest::addColumn<QString>("expected");
        QTest::newRow("event") << false << QStringLiteral("2147483648|Lamp \u00e9|5|2|a|\u4e2d");
        QTest::newRow("no event") << true << QStringLiteral("0||0|0||");
    }

    void tableReadsBackInLua()
    {
        QFETCH(bool, null);
        QFETCH(QString, expected);
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        EventPtr event;
        if (!null)
            event.reset(new Event(QStringLiteral("Lamp \u00e9"), Q_INT64_C(2147483648), 5,
                { QStringLiteral("a"), QStringLiteral("\u4e2d") }));
        const int top = lua_gettop(L);
        EventHelpers::pushEventTable(L, event);
        QCOMPARE(lua_gettop(L), top + 1);
        lua_setglobal(L, "ev");
        const char* chunk = "local p = ev.payloads\n"
                            "return string.format('%.0f', ev.device) .. '|' .. ev.event .. '|' .. ev.modifier"
                            " .. '|' .. #p .. '|' .. (p[1] or '') .. '|' .. (p[2] or '')";
        QCOMPARE(luaL_dostring(L, chunk), 0);
        QCOMPARE(QString::fromUtf8(lua_tostring(L, -1)), expected);
        lua_close(L);
    }
};

QTEST_GUILESS_MAIN(tst_EventHelpers)
#include "tst_eventhelpers.moc"
