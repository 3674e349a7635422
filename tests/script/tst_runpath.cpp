// What every run of a state shares, kept with the state instead of looked up or made per run: the
// finalizers the collector queued during a run still run at its end, run after run, and the
// message handler still adds its traceback to every error, the last run's as the first's.

#include "script/luafunctions.h"
#include "script/luahost.h"

#include <QtTest>

using Nortavex::Script::ILuaPtr;
using Nortavex::Script::LuaHost;

namespace
{

// Runs `code` in the state and returns its one result as text, or the error.
QString run(const ILuaPtr& lua, const QByteArray& code, bool* ok = nullptr)
{
    QString message;
    bool done = lua->load(code, QStringLiteral("runpath"), message)
        && lua->pcall(0, 1, QStringLiteral("runpath"), message);
    if (ok)
        *ok = done;
    const QString result = done ? luaP_toString(lua->state(), -1) : message;
    lua_settop(lua->state(), 0);
    return result;
}

} // namespace

class TstRunPath : public QObject
{
    Q_OBJECT

private slots:
    // The collector's own steps (no collectgarbage call) collect a proxy during a run; its
    // finalizer runs before the run returns, in every run that makes one.
    void finalizersRunAtTheEndOfEachRun()
    {
        LuaHost host;
        QVERIFY(host.open());
        ILuaPtr lua = host.holder(QStringLiteral("runpath"));
        QCOMPARE(run(lua, "finalized = 0 return finalized"), QStringLiteral("0"));
        for (int i = 1; i <= 3; ++i) {
            // A run with no proxy in between changes nothing.
            QCOMPARE(run(lua, "local t = {} for i = 1, 100 do t[i] = {} end return finalized"),
                QString::number(i - 1));
            QCOMPARE(run(lua,
                         "do local p = newproxy(true) "
                         "getmetatable(p).__gc = function() finalized = finalized + 1 end end "
                         "for i = 1, 200000 do local t = { i } end return finalized"),
                QString::number(i - 1));
            QCOMPARE(run(lua, "return finalized"), QString::number(i));
        }
    }

    void everyErrorHasItsTraceback()
    {
        LuaHost host;
        QVERIFY(host.open());
        ILuaPtr lua = host.holder(QStringLiteral("runpath"));
        for (int i = 0; i < 50; ++i) {
            bool ok = true;
            const QString message = run(lua, "local function inner() error('boom') end inner()", &ok);
            QVERIFY(!ok);
            QVERIFY2(message.contains(QLatin1String("boom"))
                    && message.contains(QLatin1String("stack traceback"))
                    && message.contains(QLatin1String("inner")),
                qPrintable(message));
            // A run that succeeds in between.
            QCOMPARE(run(lua, "return 1 + 1"), QStringLiteral("2"));
        }
    }
};

QTEST_GUILESS_MAIN(TstRunPath)
#include "tst_runpath.moc"
