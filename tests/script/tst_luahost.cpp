/*
 * Exercises LuaHost, which keeps one Lua state and hands out ILuaPtr holders that lock it for as
 * long as they live. Tests open a host, take a holder and work on its state directly or through
 * load, pcall and pushFunction. Binders are callbacks that the host runs when the state opens and
 * closes; the tests record those calls in local variables captured by reference, which are
 * declared before the host and so outlive it. Work that needs the lock on another thread can go on
 * only after the current holder is gone.
 */
#include "script/luafunctions.h"
#include "script/luahost.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

using Nortavex::Script::ILuaPtr;
using Nortavex::Script::LuaHost;

class tst_LuaHost : public QObject
{
    Q_OBJECT

private slots:
    void holderIsNullWhileClosed();
    void lockIsReentrantOnOneThread();
    void lockExcludesAnotherThread();
    void lockSerializesThreads();
    void bindersRunInPriorityOrder();
    void binderRegisteredWhileOpenRunsAtOnce();
    void unregisterIgnoresUnknownHandles_data();
    void unregisterIgnoresUnknownHandles();
    void unregisteredBinderIsNeverCalled();
    void resetClosesAndReopens();
    void failingBinderDoesNotStopOthers();
    void stateCarriesCoreAndPaths();
    void printGoesToConsole_data();
    void printGoesToConsole();
    void loadLeavesFunctionOrError();
    void pushFunction_data();
    void pushFunction();
    void runsEndAtTheirLimits_data();
    void runsEndAtTheirLimits();
};

void tst_LuaHost::holderIsNullWhileClosed()
{
    LuaHost host;
    QVERIFY(host.holder(QStringLiteral("test")).isNull());
    QVERIFY(host.open());
    ILuaPtr lua = host.holder(QStringLiteral("test"));
    QVERIFY(lua);
    QVERIFY(lua->state());
    QCOMPARE(lua->owner(), QStringLiteral("test"));
    // The holder keeps the lock and a pointer into the state, so it goes before the state is
    // closed.
    lua.reset();
    host.close();
    QVERIFY(!host.isOpen());
    QVERIFY(host.holder(QStringLiteral("test")).isNull());
}

void tst_LuaHost::lockIsReentrantOnOneThread()
{
    int calls = 0;
    LuaHost host;
    QVERIFY(host.open());
    // Both holders are declared after the host and are therefore destroyed before it.
    ILuaPtr outer = host.holder(QStringLiteral("outer"));
    ILuaPtr inner = host.holder(QStringLiteral("inner"));
    QVERIFY(outer && inner);
    QCOMPARE(inner->state(), outer->state());
    // Registering from under the lock must not dead-lock either (binders run with the lock held).
    QVERIFY(host.registerBinder([&](lua_State*, bool) { ++calls; }, 100) >= 1);
    // On an open host registerBinder calls the binder before it returns, so the count is already
    // 1.
    QCOMPARE(calls, 1);
}

// A worker that takes the lock and reads the global "value" once it has it.
class LockWorker : public QThread
{
public:
    // Only references are kept, so the host and the semaphore must live until the thread has
    // ended.
    LockWorker(LuaHost& host, QSemaphore& started)
        : m_host(host)
        , m_started(started)
    {
    }
    // Written by the worker thread; read it only after wait() has returned.
    QString seen;

protected:
    void run() override
    {
        // Must come before the lock is asked for. The test waits for this signal while it holds
        // the lock, so signalling afterwards would leave both threads waiting for each other.
        m_started.release();
        ILuaPtr lua = m_host.holder(QStringLiteral("worker"));
        lua_getglobal(lua->state(), "value");
        seen = luaP_toString(lua->state(), -1);
        // The stack belongs to the shared state, so it is emptied while the lock is still held.
        lua_settop(lua->state(), 0);
    }

private:
    LuaHost& m_host;
    QSemaphore& m_started;
};

void tst_LuaHost::lockExcludesAnotherThread()
{
    LuaHost host;
    QVERIFY(host.open());
    QSemaphore started;
    LockWorker worker(host, started);
    {
        ILuaPtr lua = host.holder(QStringLiteral("main"));
        // Started with the lock already held, so the worker cannot get to the state before the
        // global is set.
        worker.start();
        started.acquire();
        QVERIFY(!worker.isFinished());
        // The worker can only read the value once this holder is gone.
        lua_pushstring(lua->state(), "written under the lock");
        lua_setglobal(lua->state(), "value");
    }
    // Has to stand outside the block: inside it, this thread would wait for a worker that waits
    // for this thread's lock.
    QVERIFY(worker.wait());
    // Had the worker got in too early, it would have read nil and left seen empty.
    QCOMPARE(worker.seen, QStringLiteral("written under the lock"));
}

// Two threads each add 1 to a Lua global 2000 times. If one could slip in between the other's read
// and write, an addition would be lost and the total would stay below 4000.
void tst_LuaHost::lockSerializesThreads()
{
    LuaHost host;
    QVERIFY(host.open());
    {
        // The block ends this holder before the threads start; otherwise they could never get the
        // lock.
        ILuaPtr lua = host.holder(QStringLiteral("init"));
        lua_pushinteger(lua->state(), 0);
        lua_setglobal(lua->state(), "counter");
    }
    const int rounds = 2000;
    auto work = [&host, rounds] {
        for (int i = 0; i < rounds; ++i) {
            // Taken anew in each round so that the threads can alternate, and held from the read
            // to the write so that one step is not split.
            ILuaPtr lua = host.holder(QStringLiteral("counter"));
            lua_State* L = lua->state();
            lua_getglobal(L, "counter");
            const lua_Integer value = lua_tointeger(L, -1);
            lua_pop(L, 1);
            lua_pushinteger(L, value + 1);
            lua_setglobal(L, "counter");
        }
    };
    // QThread::create hands the thread to the caller. The scoped pointers delete it, which is
    // allowed only after it has finished, hence the waits below.
    QScopedPointer<QThread> first(QThread::create(work));
    QScopedPointer<QThread> second(QThread::create(work));
    first->start();
    second->start();
    QVERIFY(first->wait());
    QVERIFY(second->wait());
    ILuaPtr lua = host.holder(QStringLiteral("check"));
    lua_getglobal(lua->state(), "counter");
    QCOMPARE(int(lua_tointeger(lua->state(), -1)), 2 * rounds);
    lua_settop(lua->state(), 0);
}

// Opening calls binders from the lowest priority number up, with equal numbers in the order of
// registration; closing runs through the same list backwards.
void tst_LuaHost::bindersRunInPriorityOrder()
{
    QStringList calls;
    LuaHost host;
    // Makes a binder that logs its name with "+" for opening and "-" for closing. The name is
    // captured by value because the argument is gone by the time the binder runs.
    auto binder = [&calls](const QString& name) {
        return [&calls, name](lua_State* L, bool opened) {
            QVERIFY(L);
            calls << name + (opened ? QStringLiteral("+") : QStringLiteral("-"));
        };
    };
    const int a = host.registerBinder(binder(QStringLiteral("a200")), 200);
    const int b = host.registerBinder(binder(QStringLiteral("b100")), 100);
    const int c = host.registerBinder(binder(QStringLiteral("c100")), 100);
    const int d = host.registerBinder(binder(QStringLiteral("d150")), 150);
    // Handles start at 1 or above and rise with each registration, whatever the priority.
    QVERIFY(a >= 1 && b > a && c > b && d > c);
    // Registering on a closed host must not call anything yet.
    QVERIFY(calls.isEmpty());

    QVERIFY(host.open());
    QCOMPARE(calls, QStringList({ "b100+", "c100+", "d150+", "a200+" }));
    calls.clear();
    host.close();
    // The exact reverse also covers the tie: c100 came after b100 on opening, so it closes first.
    QCOMPARE(calls, QStringList({ "a200-", "d150-", "c100-", "b100-" }));
}

void tst_LuaHost::binderRegisteredWhileOpenRunsAtOnce()
{
    lua_State* seen = nullptr;
    bool opened = false;
    LuaHost host;
    QVERIFY(host.open());
    const int handle = host.registerBinder(
        [&](lua_State* L, bool open) {
            seen = L;
            opened = open;
        },
        100);
    QVERIFY(handle >= 1);
    QVERIFY(opened);
    ILuaPtr lua = host.holder(QStringLiteral("check"));
    QCOMPARE(seen, lua->state());
    // Releases the lock and the state pointer before the state is closed.
    lua.reset();
    host.close();
    // Closing calls the same binder with false, which turns the flag back.
    QVERIFY(!opened);
    // An empty binder is refused with -1, which no accepted binder can have as its handle.
    QCOMPARE(host.registerBinder(LuaHost::Binder(), 100), -1);
}

void tst_LuaHost::unregisterIgnoresUnknownHandles_data()
{
    QTest::addColumn<int>("handle");
    // This is what a refused registration returns, so it can be passed on without a check.
    QTest::newRow("refused") << -1;
    QTest::newRow("zero") << 0;
    QTest::newRow("unknown") << 4711;
}

void tst_LuaHost::unregisterIgnoresUnknownHandles()
{
    QFETCH(int, handle);
    int calls = 0;
    LuaHost host;
    host.registerBinder([&](lua_State*, bool) { ++calls; }, 100);
    host.unregisterBinder(handle);
    QVERIFY(host.open());
    host.close();
    // One call for opening and one for closing: the binder that was registered is still there.
    QCOMPARE(calls, 2);
}

void tst_LuaHost::unregisteredBinderIsNeverCalled()
{
    QStringList calls;
    // Captured by reference because the first binder is registered before this handle exists. It
    // is set before open() runs that binder.
    int second = 0;
    LuaHost host;
    host.registerBinder(
        [&](lua_State*, bool opened) {
            calls << QStringLiteral("first");
            // A binder may drop a later one; that one must not run any more.
            if (opened)
                host.unregisterBinder(second);
        },
        100);
    second = host.registerBinder([&](lua_State*, bool) { calls << QStringLiteral("second"); }, 200);
    QVERIFY(host.open());
    host.close();
    // The first binder runs on opening and on closing. The second was already due in the same
    // opening round, so the host must notice its removal while it goes through the binders.
    QCOMPARE(calls, QStringList({ "first", "first" }));
    // The handle is already gone here; dropping it again must be harmless.
    host.unregisterBinder(second);
}

void tst_LuaHost::resetClosesAndReopens()
{
    QStringList calls;
    LuaHost host;
    host.registerBinder(
        [&](lua_State* L, bool opened) {
            calls << (opened ? QStringLiteral("open") : QStringLiteral("close"));
            if (opened) {
                // Asks on every opening whether a global from an earlier state is still there.
                lua_getglobal(L, "leftOver");
                calls << QString::fromLatin1(luaL_typename(L, -1));
                lua_pop(L, 1);
            }
        },
        100);
    QVERIFY(host.open());
    {
        ILuaPtr lua = host.holder(QStringLiteral("set"));
        lua_pushboolean(lua->state(), 1);
        lua_setglobal(lua->state(), "leftOver");
    }
    QVERIFY(host.reset());
    QVERIFY(host.isOpen());
    // The first opening gives "open", "nil". The reset then closes the old state and opens
    // another, and the second "nil" shows that leftOver did not survive although it was set in
    // between.
    QCOMPARE(calls, QStringList({ "open", "nil", "close", "open", "nil" }));
}

void tst_LuaHost::failingBinderDoesNotStopOthers()
{
    int calls = 0;
    LuaHost host;
    QVERIFY(host.open());
    // The host is open, so this binder raises its error right here. The host has to catch it, as
    // nothing in the test runs it protected.
    host.registerBinder([](lua_State* L, bool) { luaL_error(L, "binder broke"); }, 100);
    host.registerBinder(
        [&](lua_State* L, bool) {
            // The error value of the failing binder must be off the stack before the next binder
            // is called.
            QCOMPARE(lua_gettop(L), 0);
            ++calls;
        },
        200);
    host.close();
    QVERIFY(host.open());
    // Once at registration, once on closing and once on opening again.
    QCOMPARE(calls, 3);
    ILuaPtr lua = host.holder(QStringLiteral("check"));
    QCOMPARE(lua_gettop(lua->state()), 0);
}

void tst_LuaHost::stateCarriesCoreAndPaths()
{
    // There is no object at this address. The test compares only the pointer, so nothing that runs
    // here may call through it.
    auto* core = reinterpret_cast<IZandor6*>(quintptr(0x1000));
    LuaHost host(core);
    host.setModuleDirectories({ QStringLiteral("/opt/zandor/plugins") });
    QVERIFY(host.open());
    ILuaPtr lua = host.holder(QStringLiteral("check"));
    lua_State* L = lua->state();
    QCOMPARE(LuaHost::core(L), core);
    lua_getglobal(L, "zan");
    QVERIFY(lua_istable(L, -1));
    lua_getfield(L, -1, "_core");
    QCOMPARE(lua_type(L, -1), LUA_TLIGHTUSERDATA);
    QCOMPARE(lua_touserdata(L, -1), static_cast<void*>(core));
    lua_settop(L, 0);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    // The own directory must come first, so that its modules win over others of the same name:
    // require 'x' looks for /opt/zandor/plugins/x.lua before it tries the rest.
    QVERIFY(luaP_toString(L, -1).startsWith(QStringLiteral("/opt/zandor/plugins/?.lua;")));
    // The path string now lies on top, which moves the package table to -2.
    lua_getfield(L, -2, "cpath");
    QVERIFY(luaP_toString(L, -1).startsWith(QStringLiteral("/opt/zandor/plugins/?.so;")));
    lua_settop(L, 0);
}

void tst_LuaHost::printGoesToConsole_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << "print('hello')"
                          << "hello";
    // As with Lua's own print, the values are joined by tabs and nil is written out.
    QTest::newRow("mixed") << "print('a', 1, nil, true)"
                           << "a\t1\tnil\ttrue";
    // A print without arguments still gives one line, an empty one, rather than no line at all.
    QTest::newRow("empty") << "print()" << QString();
    QTest::newRow("utf8") << "print('\xc3\xa4\xe2\x82\xac')" << QStringLiteral("\u00e4\u20ac");
}

void tst_LuaHost::printGoesToConsole()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);
    QStringList lines;
    LuaHost host;
    host.setConsoleHandler([&lines](const QString& text) { lines << text; });
    QVERIFY(host.open());
    ILuaPtr lua = host.holder(QStringLiteral("print"));
    QString error;
    QVERIFY(lua->load(code.toUtf8(), QStringLiteral("print"), error));
    QVERIFY2(lua->pcall(0, 0, QStringLiteral("print"), error), qPrintable(error));
    // Each row prints once, so the handler must have been called exactly once with the whole line.
    QCOMPARE(lines, QStringList({ expected }));
    QCOMPARE(lua_gettop(lua->state()), 0);
}

void tst_LuaHost::loadLeavesFunctionOrError()
{
    LuaHost host;
    QVERIFY(host.open());
    ILuaPtr lua = host.holder(QStringLiteral("load"));
    lua_State* L = lua->state();
    QString error;
    // The chunk name has to turn up in the message, so that a user can tell which script is
    // broken.
    QVERIFY(!lua->load("return +", QStringLiteral("Broken node"), error));
    QVERIFY2(error.contains(QStringLiteral("Broken node")), qPrintable(error));
    // A failed load leaves nothing on the stack, whereas a failed pcall further down leaves its
    // error value.
    QCOMPARE(lua_gettop(L), 0);

    QVERIFY(lua->load("return 40 + 2", QStringLiteral("Good node"), error));
    QCOMPARE(lua_gettop(L), 1);
    QVERIFY(lua_isfunction(L, -1));
    QVERIFY(lua->pcall(0, 1, QStringLiteral("Good node"), error));
    QCOMPARE(int(lua_tointeger(L, -1)), 42);
    lua_settop(L, 0);

    QVERIFY(lua->load("error('no')", QStringLiteral("Failing node"), error));
    QVERIFY(!lua->pcall(0, 1, QStringLiteral("Failing node"), error));
    QVERIFY2(error.contains(QStringLiteral("no")), qPrintable(error));
    // The function was replaced by one error value, which the caller must remove.
    QCOMPARE(lua_gettop(L), 1);
    lua_settop(L, 0);
}

void tst_LuaHost::pushFunction_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("library function") << "string.format" << true;
    // The tables lib and guarded and the number used by these rows are set up in pushFunction().
    QTest::newRow("nested") << "lib.inner.fn" << true;
    QTest::newRow("global") << "print" << true;
    QTest::newRow("table, not function") << "string" << false;
    QTest::newRow("missing field") << "string.nope" << false;
    QTest::newRow("missing table") << "nope.fn" << false;
    // Looking up a field in the number 5 would normally raise a Lua error; here it must only mean
    // "not found".
    QTest::newRow("through non-table") << "number.fn" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("empty part") << "string..format" << false;
    // The __index function of this table raises an error. The lookup must be raw and not call it,
    // as it runs outside a protected call.
    QTest::newRow("metamethod not run") << "guarded.fn" << false;
}

void tst_LuaHost::pushFunction()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    LuaHost host;
    QVERIFY(host.open());
    ILuaPtr lua = host.holder(QStringLiteral("lookup"));
    lua_State* L = lua->state();
    QVERIFY(luaL_dostring(L,
                "lib = { inner = { fn = function() return 'inner' end } } number = 5 "
                "guarded = setmetatable({}, { __index = function() error('ran') end })")
        == 0);
    // Shows whether the lookup cleans up: on success only the function may lie above the sentinel,
    // on failure nothing, and the tables walked through must be gone in both cases.
    lua_pushliteral(L, "sentinel");
    QCOMPARE(lua->pushFunction(name), found);
    if (found) {
        QCOMPARE(lua_gettop(L), 2);
        QVERIFY(lua_isfunction(L, -1));
        lua_pop(L, 1);
    }
    QCOMPARE(lua_gettop(L), 1);
    QCOMPARE(luaP_toString(L, 1), QStringLiteral("sentinel"));
    lua_settop(L, 0);
}

void tst_LuaHost::runsEndAtTheirLimits_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("runLimitMs");
    QTest::addColumn<QString>("error"); // empty: the run ends well
    // The expected lastStop() as an int, which spares the enum a metatype declaration.
    QTest::addColumn<int>("stop");
    // Each step keeps a string of just over 1 MiB, so the 16 MiB limit is reached before 16 of
    // them are stored. The appended number makes each string different; Lua would keep equal short
    // ones once, and no step here may be shared or collected.
    const QString hungry
        = QStringLiteral("local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1048576) .. i end");
    QTest::newRow("short run") << "local n = 0 for i = 1, 1000 do n = n + i end" << 5000 << QString()
                               << int(LuaHost::NotStopped);
    // A limit of 0 switches the time budget off, so even a longer loop ends normally.
    QTest::newRow("long run, budget off")
        << "for i = 1, 3e6 do end" << 0 << QString() << int(LuaHost::NotStopped);
    QTest::newRow("long run over a small budget")
        << "for i = 1, 1e12 do end" << 1 << "script ran longer than 1 ms" << int(LuaHost::TimeLimit);
    QTest::newRow("endless") << "while true do end" << 50 << "script ran longer than 50 ms"
                             << int(LuaHost::TimeLimit);
    // The script catches errors itself and goes on looping, so a single error raised at the limit
    // would not be enough to end it.
    QTest::newRow("endless, its errors caught")
        << "while true do pcall(error, 'x') pcall(function() while true do end end) end" << 50
        << "script ran longer than 50 ms" << int(LuaHost::TimeLimit);
    // The first loop runs inside a coroutine, which has its own Lua thread and stack, and the
    // limit must hold there too. When resume returns, the main code loops as well and must also be
    // stopped.
    QTest::newRow("endless in a coroutine made before")
        << "local co = coroutine.create(function() while true do end end) coroutine.resume(co) "
           "while true do end"
        << 50 << "script ran longer than 50 ms" << int(LuaHost::TimeLimit);
    // Here the endless loop is the message handler of xpcall, so the limit must also reach code
    // that runs while an error is being handled.
    QTest::newRow("endless through an error handler")
        << "while true do xpcall(error, function() while true do end end) end" << 50
        << "script ran longer than 50 ms" << int(LuaHost::TimeLimit);
    QTest::newRow("memory-hungry") << hungry << 0 << "not enough memory" << int(LuaHost::MemoryLimit);
    // The limit is hit, but the script catches the error and finishes. Since the run ends well, it
    // must not be reported as stopped.
    QTest::newRow("memory error caught, then ends well")
        << QStringLiteral("local ok = pcall(function() %1 end) assert(not ok)").arg(hungry) << 0 << QString()
        << int(LuaHost::NotStopped);
}

void tst_LuaHost::runsEndAtTheirLimits()
{
    QFETCH(QString, code);
    QFETCH(int, runLimitMs);
    QFETCH(QString, error);
    QFETCH(int, stop);
    LuaHost host;
    host.setRunLimit(runLimitMs);
    host.setMemoryLimit(16 * 1024 * 1024);
    QVERIFY(host.open());
    // The second round runs the same code on the same state, which shows that a stopped run leaves
    // the limits working for later ones.
    for (int round = 0; round < 2; ++round) {
        ILuaPtr lua = host.holder(QStringLiteral("limits"));
        lua_State* L = lua->state();
        QString message;
        QVERIFY(lua->load(code.toUtf8(), QStringLiteral("limited"), message));
        const bool ok = lua->pcall(0, 0, QStringLiteral("limited"), message);
        // An empty error column means success, so ok and an empty column must go together.
        QVERIFY2(ok == error.isEmpty(), qPrintable(message));
        if (!ok)
            QVERIFY2(message.contains(error), qPrintable(message));
        QCOMPARE(int(host.lastStop()), stop);
        lua_settop(L, 0);

        // The state goes on: the next run works and has its memory back.
        QVERIFY(
            lua->load("local s = string.rep('y', 4 * 1048576) return #s", QStringLiteral("next"), message));
        QVERIFY2(lua->pcall(0, 1, QStringLiteral("next"), message), qPrintable(message));
        QCOMPARE(int(lua_tointeger(L, -1)), 4 * 1048576);
        // lastStop() describes the latest run only, so a good run must clear the reason left by
        // the one before.
        QCOMPARE(int(host.lastStop()), int(LuaHost::NotStopped));
        lua_settop(L, 0);
    }
}

QTEST_GUILESS_MAIN(tst_LuaHost)
#include "tst_luahost.moc"
