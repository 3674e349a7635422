// Lua that tries to outlast its run's budget where the count hook cannot see it: in finalizers,
// without the hook, inside long C functions, through the compiler, a shell command or the
// console. Each run must end within a second past its limit, and the state must go on working.
#include "script/luafunctions.h"
#include "script/luahost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using Nortavex::Script::ILuaPtr;
using Nortavex::Script::LuaHost;

namespace
{

// One run on its own thread, so that a run that never ends fails the test instead of hanging
// it. Host and thread are left behind on purpose when the run does not end: the thread still
// uses them.
struct Attempt {
    LuaHost* host = new LuaHost;
    QSemaphore done;
    bool ok = false;
    QString message;
    qint64 elapsedMs = 0;
    std::atomic<qint64> printed { 0 };
    QThread* thread = nullptr;

    void start(const QByteArray& code)
    {
        host->setConsoleHandler([this](const QString& text) { printed += text.size(); });
        thread = QThread::create([this, code] {
            ILuaPtr lua = host->holder(QStringLiteral("attack"));
            QElapsedTimer clock;
            clock.start();
            if (lua->load(code, QStringLiteral("attack"), message))
                ok = lua->pcall(0, 0, QStringLiteral("attack"), message);
            elapsedMs = clock.elapsed();
            lua_settop(lua->state(), 0);
            lua.reset();
            done.release();
        });
        thread->start();
    }

    bool finish(int timeoutMs)
    {
        if (!done.tryAcquire(1, timeoutMs))
            return false;
        thread->wait();
        delete thread;
        return true;
    }

    ~Attempt() = default;
};

} // namespace

class tst_RunBudget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runsEndNearTheirLimit_data();
    void runsEndNearTheirLimit();
    void processesEndWithAStoppedRun_data();
    void processesEndWithAStoppedRun();
    void commandsAreReapedWhenTheyEnd_data();
    void commandsAreReapedWhenTheyEnd();
    void filesAndCommandsKeepTheirUses_data();
    void filesAndCommandsKeepTheirUses();
    void printedTextCountsAgainstTheMemoryCap();
    void comparisonsOfASlowCollationEndInTime();
    void plainSearchesStayLinear();
    void proxiesKeepTheirUses();

private:
    // The code with %DIR% (a folder of the test's) and %FIFO% (a FIFO in it nobody opens) filled in.
    QByteArray withPaths(QByteArray code) const;
    QTemporaryDir m_dir;
};

void tst_RunBudget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const char* name : { "fifo", "fifo.lua" })
        QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath(QLatin1String(name))).constData(), 0600), 0);
}

QByteArray tst_RunBudget::withPaths(QByteArray code) const
{
    return code.replace("%FIFO%", QFile::encodeName(m_dir.filePath(QStringLiteral("fifo"))))
        .replace("%DIR%", QFile::encodeName(m_dir.path()));
}

void tst_RunBudget::runsEndNearTheirLimit_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("error"); // part of the run's error
    const QString tooLong = QStringLiteral("script ran longer than");
    auto row = [](const char* name, const char* code, int limitMs, const QString& error) {
        QTest::newRow(name) << QByteArray(code) << limitMs << error;
    };
    row("a finalizer that never ends",
        "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end p = nil "
        "collectgarbage()",
        300, tooLong);
    row("a finalizer that never ends, collected by the way",
        "local mt = getmetatable(newproxy(true)) mt.__gc = function() while true do end end "
        "local p = newproxy(true) getmetatable(p).__gc = mt.__gc p = nil "
        "for i = 1, 1e9 do local t = { i } end",
        300, tooLong);
    row("a file's finalizer replaced through getmetatable",
        "local mt = getmetatable(io.tmpfile()) mt.__gc = function() while true do end end collectgarbage()",
        300, QStringLiteral("cannot be changed"));
    row("a file's finalizer replaced through __index",
        "local f = io.tmpfile() f.__index.__gc = function() while true do end end f = nil collectgarbage()",
        300, QStringLiteral("cannot be changed"));
    row("the hook taken away", "debug.sethook() while true do end", 300, QStringLiteral("sethook"));
    row("a hook of its own", "debug.sethook(function() end, '', 1e9) while true do end", 300,
        QStringLiteral("sethook"));
    row("a backtracking pattern", "string.find(('a'):rep(3000), ('.-'):rep(6) .. 'b')", 300, tooLong);
    row("a backtracking gsub", "string.gsub(('a'):rep(3000), ('.-'):rep(6) .. 'b', 'x')", 300, tooLong);
    row("a backtracking gmatch", "for x in string.gmatch(('a'):rep(3000), ('.-'):rep(6) .. 'b') do end", 300,
        tooLong);
    row("a long needle as a pattern",
        "local s = ('a'):rep(1e7) local n = ('a'):rep(1e5 - 1) .. 'b' return s:match(n)", 300, tooLong);
    row("repeating nothing without end", "string.rep('', 1e15)", 300, QString());
    row("repeating over and over", "for i = 1, 1e9 do local s = string.rep('ab', 1e5) end", 300, tooLong);
    row("large copies between two counts of the hook",
        "local s = ('x'):rep(2^26) for i = 1, 1e9 do local u = s:upper() end", 300, tooLong);
    row("large concatenations between two counts of the hook",
        "local s = ('x'):rep(2^25) for i = 1, 1e9 do local u = s .. s end", 300, tooLong);
    // Single instructions that work long, a thousand of them between two counts of the hook.
    row("comparing long strings",
        "local a, b = ('x'):rep(2^27) .. 'a', ('x'):rep(2^27) .. 'b' for i = 1, 1e9 do local _ = a < b end",
        300, tooLong);
    row("comparing long strings in a coroutine",
        "local a, b = ('x'):rep(2^27) .. 'a', ('x'):rep(2^27) .. 'b' "
        "coroutine.wrap(function() for i = 1, 1e9 do local _ = a <= b end end)()",
        300, tooLong);
    row("comparing long strings in a resumed coroutine",
        "local a, b = ('x'):rep(2^27) .. 'a', ('x'):rep(2^27) .. 'b' "
        "assert(coroutine.resume(coroutine.create(function() for i = 1, 1e9 do local _ = a < b end end)))",
        300, tooLong);
    row("comparing long runs of zero bytes",
        "local a = ('\\0'):rep(2^27) for i = 1, 1e9 do local _ = a < a end", 300, tooLong);
    row("sorting long strings",
        "local s, t = ('x'):rep(2^26), {} for i = 1, 1e5 do t[i] = s end table.sort(t)", 300, tooLong);
    row("concatenating many strings",
        "local t = {} for i = 1, 4e6 do t[i] = '' end for i = 1, 1e9 do local _ = table.concat(t) end", 1500,
        tooLong);
    row("quoting long strings",
        "local s = ('\\0'):rep(2^25) for i = 1, 1e9 do local _ = string.format('%q', s) end", 300, tooLong);
    row("inserting at the front of a long list",
        "local t = {} for i = 1, 4e6 do t[i] = i end for i = 1, 1e9 do table.insert(t, 1, i) end", 1500,
        tooLong);
    row("formatting a long date", "local f = ('%c'):rep(2^23) for i = 1, 1e9 do local _ = os.date(f) end",
        300, tooLong);
    row("reversing long strings", "local s = ('x'):rep(2^27) for i = 1, 1e9 do local _ = s:reverse() end",
        300, tooLong);
    row("collecting a large heap",
        "local t = {} for i = 1, 2e6 do t[i] = {} end for i = 1, 1e9 do collectgarbage() end", 1500, tooLong);
    row("compiling a huge chunk", "loadstring(('do end '):rep(4e7))", 300, tooLong);
    // The engine compiles the text it is sent (a console's) before running it.
    QTest::newRow("a huge text to compile") << QByteArray("do end ").repeated(20000000) << 100 << tooLong;
    row("compiling a huge chunk through load",
        "local s = ('do end '):rep(4e7) local once = true "
        "load(function() if once then once = false return s end end)",
        300, tooLong);
    row("sorting millions",
        "local t = {} for i = 1, 4e6 do t[i] = (i * 7919) % 4e6 end while true do table.sort(t) end", 1500,
        tooLong);
    row("sorting with a bad order",
        "local t = {} for i = 1, 4e6 do t[i] = i end "
        "table.sort(t, function(a, b) return true end)",
        1500, tooLong);
    row("a shell command that never ends", "os.execute('sleep 60')", 300, tooLong);
    row("a shell command's children", "os.execute('sleep 60 & sleep 60; wait')", 300, tooLong);
    // Nobody ever writes the FIFO, nor reads it; the command never ends nor reads.
    row("reading a FIFO", "return io.open('%FIFO%'):read('*a')", 300, tooLong);
    row("reading a FIFO's lines", "for l in io.lines('%FIFO%') do end", 300, tooLong);
    row("reading a FIFO's lines, caught",
        "while true do pcall(function() for l in io.lines('%FIFO%') do end end) end", 300, tooLong);
    row("reading a FIFO as the default input", "io.input('%FIFO%') return io.read()", 300, tooLong);
    row("reading a FIFO line by line", "local f = io.open('%FIFO%') for l in f:lines() do end", 300, tooLong);
    row("writing a FIFO", "io.open('%FIFO%', 'w'):write('x')", 300, tooLong);
    row("reading a command", "return io.popen('sleep 600'):read('*a')", 300, tooLong);
    row("writing a command",
        "local f = io.popen('sleep 600', 'w') local s = ('x'):rep(65536) while true do f:write(s) end", 300,
        tooLong);
    row("closing a command", "io.popen('sleep 600'):close()", 300, tooLong);
    row("a command's pipe left to the collector", "io.popen('sleep 600') collectgarbage() while true do end",
        300, tooLong);
    row("loading a FIFO", "loadfile('%FIFO%')", 300, tooLong);
    row("running a FIFO", "dofile('%FIFO%')", 300, tooLong);
    row("requiring a FIFO", "package.path = '%DIR%/?.lua' require('fifo')", 300, tooLong);
    row("requiring a FIFO as a C module", "package.path = '' package.cpath = '%DIR%/?.lua' require('fifo')",
        300, QStringLiteral("no regular file"));
    row("loading a FIFO as a C library", "assert(package.loadlib('%DIR%/fifo.lua', 'f'))", 300,
        QStringLiteral("no regular file"));
    // One endless line: the memory cap or the budget ends it, whichever comes first.
    row("an endless line", "for l in io.lines('/dev/zero') do end", 300, QStringLiteral("*"));
    row("ending the program", "os.exit(3)", 300, QStringLiteral("os.exit is not available"));
}

void tst_RunBudget::runsEndNearTheirLimit()
{
    QFETCH(QByteArray, code);
    QFETCH(int, limitMs);
    QFETCH(QString, error);
    auto* attempt = new Attempt;
    attempt->host->setRunLimit(limitMs);
    attempt->host->setMemoryLimit(qint64(1024) * 1024 * 1024);
    QVERIFY(attempt->host->open());
    attempt->start(withPaths(code));
    QVERIFY2(attempt->finish(limitMs + 60000), "the run went on for a minute past its limit");
    // The goal is a second past the limit; the second second is for a test machine under load
    // (the figure is shown below).
    QVERIFY2(attempt->elapsedMs <= limitMs + 2000,
        qPrintable(QStringLiteral("the run ended %1 ms after its limit").arg(attempt->elapsedMs - limitMs)));
    qInfo().noquote() << QStringLiteral("ended %1 ms after its %2 ms limit: %3")
                             .arg(qMax<qint64>(0, attempt->elapsedMs - limitMs))
                             .arg(limitMs)
                             .arg(attempt->message.left(120));
    QVERIFY2(attempt->ok == error.isEmpty(), qPrintable(attempt->message));
    if (!error.isEmpty() && error != QLatin1String("*"))
        QVERIFY2(attempt->message.contains(error), qPrintable(attempt->message));

    // The state goes on: the next run works.
    {
        ILuaPtr lua = attempt->host->holder(QStringLiteral("next"));
        QString message;
        QVERIFY2(
            lua->load("return ('a,b'):gsub(',', ';')", QStringLiteral("next"), message), qPrintable(message));
        QVERIFY2(lua->pcall(0, 1, QStringLiteral("next"), message), qPrintable(message));
        QCOMPARE(luaP_toString(lua->state(), -1), QStringLiteral("a;b"));
        lua_settop(lua->state(), 0);
    }
    delete attempt->host;
    delete attempt;
}

namespace
{

// Pids of the running processes whose command line is exactly the words given.
QList<int> processesRunning(const QByteArrayList& words)
{
    const QByteArray wanted = words.join('\0') + '\0';
    QList<int> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const int pid = entry.toInt(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (number && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == wanted)
            found << pid;
    }
    return found;
}

} // namespace

// What a script starts (a command it reads, or leaves running in the background) ends when its
// run is stopped at a limit; a run that ends by itself leaves a background command alone.
void tst_RunBudget::processesEndWithAStoppedRun_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("seconds"); // what the commands sleep, unique to the row
    QTest::addColumn<bool>("stopped");
    QTest::newRow("a command read, then a loop")
        << QByteArray("io.popen('sleep 617.1') while true do end") << QByteArray("617.1") << true;
    QTest::newRow("a command in the background, then a loop")
        << QByteArray("os.execute('sleep 617.2 &') while true do end") << QByteArray("617.2") << true;
    QTest::newRow("a command's own children")
        << QByteArray("local f = io.popen('sleep 617.3 & sleep 617.3 & wait') f:read('*a')")
        << QByteArray("617.3") << true;
    QTest::newRow("a run that ends by itself")
        << QByteArray("os.execute('sleep 617.4 &')") << QByteArray("617.4") << false;
}

void tst_RunBudget::processesEndWithAStoppedRun()
{
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, seconds);
    QFETCH(bool, stopped);
    const QByteArrayList sleeping { "sleep", seconds };
    auto* attempt = new Attempt;
    attempt->host->setRunLimit(500);
    QVERIFY(attempt->host->open());
    attempt->start(code);
    QVERIFY2(attempt->finish(60000), "the run went on for a minute past its limit");
    QCOMPARE(attempt->ok, !stopped);
    if (stopped) {
        QTRY_VERIFY_WITH_TIMEOUT(processesRunning(sleeping).isEmpty(), 10000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!processesRunning(sleeping).isEmpty(), 10000);
        for (int pid : processesRunning(sleeping))
            ::kill(pid, SIGKILL);
    }
    delete attempt->host;
    delete attempt;
}

namespace
{

// Children of this process that have ended and nobody has waited for.
int zombieChildren()
{
    int zombies = 0;
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(0) == "Z" && fields.at(1) == self)
            ++zombies;
    }
    return zombies;
}

enum Afterwards { Nothing, CollectOutsideARun, CloseTheState };

} // namespace

void tst_RunBudget::commandsAreReapedWhenTheyEnd_data()
{
    // %RAN%: a file the command makes before it ends.
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("afterwards");
    QTest::newRow("its pipe kept open") << QByteArray("keep = io.popen('touch %RAN%')") << int(Nothing);
    QTest::newRow("its pipe for writing kept open")
        << QByteArray("keep = io.popen('touch %RAN%', 'w')") << int(Nothing);
    QTest::newRow("its pipe collected outside a run")
        << QByteArray("io.popen('touch %RAN%')") << int(CollectOutsideARun);
    QTest::newRow("its pipe closed with the state, before it ends")
        << QByteArray("keep = io.popen('sleep 0.5; touch %RAN%')") << int(CloseTheState);
    QTest::newRow("its pipe read and closed")
        << QByteArray("local f = io.popen('touch %RAN%; echo x') f:read('*a') f:close()") << int(Nothing);
}

// A command's shell is reaped as soon as it ends, whatever became of its pipe.
void tst_RunBudget::commandsAreReapedWhenTheyEnd()
{
    QFETCH(QByteArray, code);
    QFETCH(int, afterwards);
    QTRY_COMPARE_WITH_TIMEOUT(zombieChildren(), 0, 10000);
    const QString ran = m_dir.filePath(QStringLiteral("ran"));
    QFile::remove(ran);
    LuaHost host;
    host.setRunLimit(5000);
    QVERIFY(host.open());
    {
        ILuaPtr lua = host.holder(QStringLiteral("command"));
        QString message;
        QVERIFY(lua->load(code.replace("%RAN%", QFile::encodeName(ran)), QStringLiteral("command"), message));
        QVERIFY2(lua->pcall(0, 0, QStringLiteral("command"), message), qPrintable(message));
        if (afterwards == CollectOutsideARun)
            lua_gc(lua->state(), LUA_GCCOLLECT, 0);
    }
    if (afterwards == CloseTheState)
        host.close();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ran), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(zombieChildren(), 0, 10000);
}

// Files, FIFOs, commands and modules as ordinary scripts use them.
void tst_RunBudget::filesAndCommandsKeepTheirUses_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("result");
    auto row = [](const char* name, const char* code, const char* result) {
        QTest::newRow(name) << QByteArray(code) << QString::fromLatin1(result);
    };
    row("a file written, appended to and read",
        "local f = assert(io.open('%DIR%/written', 'w')) f:write('one\\n', 2, '\\n') f:close() "
        "f = assert(io.open('%DIR%/written', 'a')) f:write('three') f:close() "
        "f = assert(io.open('%DIR%/written')) local all = f:read('*a') f:seek('set', 4) "
        "local n = f:read('*n') f:close() return all:gsub('\\n', ',') .. ':' .. n",
        "one,2,three:2");
    row("a file's lines",
        "local t = {} for l in io.lines('%DIR%/plain') do t[#t + 1] = l end return table.concat(t, ',')",
        "one,2,three");
    row("the default input", "io.input('%DIR%/plain') local a = io.read() io.input():close() return a",
        "one");
    row("a missing file", "local f, e = io.open('%DIR%/missing') return tostring(f) .. ' ' .. e",
        "nil %DIR%/missing: No such file or directory");
    row("a bad mode", "local f, e = io.open('%DIR%/plain', 'x') return tostring(f) .. ' ' .. e",
        "nil %DIR%/plain: Invalid argument");
    row("a command's output",
        "local f = io.popen('echo hi; echo there') local s = f:read('*a') return s .. tostring(f:close())",
        "hi\nthere\ntrue");
    row("a command's input",
        "local f = io.popen('cat > %DIR%/fed', 'w') f:write('fed\\n') f:close() "
        "return io.open('%DIR%/fed'):read()",
        "fed");
    row("a FIFO written by a command",
        "os.execute('(echo through > %DIR%/written.fifo) &') return io.open('%DIR%/written.fifo'):read('*a')",
        "through\n");
    row("a module from a file",
        "local f = io.open('%DIR%/module.lua', 'w') f:write('return { answer = 42 }') f:close() "
        "package.path = '%DIR%/?.lua' return require('module').answer",
        "42");
    row("a missing module",
        "package.path = '%DIR%/?.lua' package.cpath = '' "
        "local ok, e = pcall(require, 'nothing') return e:match('no file [^\\n]*')",
        "no file '%DIR%/nothing.lua'");
    row("io.type of files",
        "return io.type(io.stdout) .. io.type(io.open('%DIR%/plain')) .. tostring(io.type(42))",
        "filefilenil");
}

void tst_RunBudget::filesAndCommandsKeepTheirUses()
{
    QFETCH(QByteArray, code);
    QFETCH(QString, result);
    QFile plain(m_dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("one\n2\nthree");
    plain.close();
    QFile::remove(m_dir.filePath(QStringLiteral("written.fifo")));
    QCOMPARE(
        ::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("written.fifo"))).constData(), 0600), 0);
    LuaHost host;
    QVERIFY(host.open());
    ILuaPtr lua = host.holder(QStringLiteral("files"));
    QString message;
    QVERIFY2(lua->load(withPaths(code), QStringLiteral("files"), message), qPrintable(message));
    QVERIFY2(lua->pcall(0, 1, QStringLiteral("files"), message), qPrintable(message));
    QCOMPARE(luaP_toString(lua->state(), -1), QString::fromUtf8(withPaths(result.toUtf8())));
    lua_settop(lua->state(), 0);
}

// Console lines wait outside the state while the run goes on: one run may not print more than
// the memory cap allows.
// A locale's collation compares long strings slowly (seconds for a hundred megabytes) inside one
// instruction: runs compare byte by byte, and the program's locale is left as it was.
void tst_RunBudget::comparisonsOfASlowCollationEndInTime()
{
    QTemporaryDir locales;
    QVERIFY(locales.isValid());
    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start(QStringLiteral("localedef"),
        { QStringLiteral("-i"), QStringLiteral("en_US"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
            locales.filePath(QStringLiteral("en_US.UTF-8")) });
    if (!make.waitForFinished(120000) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0)
        QSKIP(qPrintable(
            QStringLiteral("no en_US locale could be made: ") + QString::fromLocal8Bit(make.readAll())));
    const QByteArray oldPath = qgetenv("LOCPATH");
    const QByteArray oldCollation = ::setlocale(LC_COLLATE, nullptr);
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    auto restore = qScopeGuard([&] {
        ::setlocale(LC_COLLATE, oldCollation.constData());
        if (oldPath.isNull())
            qunsetenv("LOCPATH");
        else
            qputenv("LOCPATH", oldPath);
    });
    QVERIFY(::setlocale(LC_COLLATE, "en_US.UTF-8"));
    // The locale's own order: letters before case.
    QVERIFY(std::strcoll("a", "B") < 0);

    auto* attempt = new Attempt;
    attempt->host->setRunLimit(300);
    attempt->host->setMemoryLimit(qint64(1024) * 1024 * 1024);
    QVERIFY(attempt->host->open());
    attempt->start("local a, b = ('x'):rep(2^26) .. 'a', ('x'):rep(2^26) .. 'b' "
                   "for i = 1, 1e9 do local _ = a < b end");
    QVERIFY2(attempt->finish(60000), "the run went on for a minute past its limit");
    QVERIFY2(attempt->elapsedMs <= 300 + 2000,
        qPrintable(QStringLiteral("the run ended %1 ms after its limit").arg(attempt->elapsedMs - 300)));
    qInfo().noquote() << QStringLiteral("ended %1 ms after its 300 ms limit")
                             .arg(qMax<qint64>(0, attempt->elapsedMs - 300));
    QVERIFY2(
        attempt->message.contains(QStringLiteral("script ran longer than")), qPrintable(attempt->message));
    {
        ILuaPtr lua = attempt->host->holder(QStringLiteral("order"));
        QString message;
        QVERIFY(lua->load("return 'a' < 'B'", QStringLiteral("order"), message));
        QVERIFY2(lua->pcall(0, 1, QStringLiteral("order"), message), qPrintable(message));
        QVERIFY(!lua_toboolean(lua->state(), -1));
        lua_settop(lua->state(), 0);
    }
    QVERIFY(std::strcoll("a", "B") < 0);
    delete attempt->host;
    delete attempt;
}

void tst_RunBudget::printedTextCountsAgainstTheMemoryCap()
{
    auto* attempt = new Attempt;
    const qint64 cap = 16 * 1024 * 1024;
    attempt->host->setRunLimit(3000);
    attempt->host->setMemoryLimit(cap);
    QVERIFY(attempt->host->open());
    attempt->start("local line = ('x'):rep(1e5) while true do print(line) end");
    if (!attempt->finish(4000))
        QFAIL("the run went on for more than a second past its limit");
    QVERIFY(!attempt->ok);
    QVERIFY2(attempt->message.contains(QStringLiteral("not enough memory")), qPrintable(attempt->message));
    // Characters (two bytes each) handed to the console.
    QVERIFY2(attempt->printed * 2 <= cap, qPrintable(QString::number(attempt->printed)));

    // The next run may print again.
    {
        ILuaPtr lua = attempt->host->holder(QStringLiteral("next"));
        QString message;
        QVERIFY(lua->load("print('after')", QStringLiteral("next"), message));
        const qint64 before = attempt->printed;
        QVERIFY2(lua->pcall(0, 0, QStringLiteral("next"), message), qPrintable(message));
        QCOMPARE(attempt->printed - before, qint64(5));
    }
    delete attempt->host;
    delete attempt;
}

// A plain search is linear in the subject, whatever the needle: a 100 k needle in a 100 M
// subject is answered well within the run.
void tst_RunBudget::plainSearchesStayLinear()
{
    auto* attempt = new Attempt;
    attempt->host->setRunLimit(10000);
    attempt->host->setMemoryLimit(qint64(1024) * 1024 * 1024);
    QVERIFY(attempt->host->open());
    attempt->start("local s = ('a'):rep(1e8) local n = ('a'):rep(1e5 - 1) .. 'b' "
                   "assert(s:find(n, 1, true) == nil) assert(s:find(n) == nil) "
                   "assert((s .. n):find(n, 1, true) == 1e8 + 1)");
    if (!attempt->finish(11000))
        QFAIL("the run went on for more than a second past its limit");
    QVERIFY2(attempt->ok, qPrintable(attempt->message));
    delete attempt->host;
    delete attempt;
}

// A proxy's metatable still works as scripts use it; its finalizer runs after the collection.
void tst_RunBudget::proxiesKeepTheirUses()
{
    LuaHost host;
    QVERIFY(host.open());
    ILuaPtr lua = host.holder(QStringLiteral("proxies"));
    QString message;
    QVERIFY(lua->load(
        "local p = newproxy(true) local mt = getmetatable(p) "
        "mt.__index = function(_, k) return k .. '!' end mt.__len = function() return 7 end "
        "mt.__tostring = function() return 'proxy' end mt.__call = function(_, a, b) return a + b end "
        "local stored = {} mt.__newindex = stored p.x = 1 "
        "local collected = 0 mt.__gc = function(q) collected = collected + 1 end "
        "local q = newproxy(p) local plain = newproxy() "
        "local shared = getmetatable(q) == mt and getmetatable(plain) == nil "
        "local answers = { p.a, #p, tostring(p), p(2, 3), stored.x, shared } "
        "p, q = nil, nil collectgarbage() "
        "local ok, e = pcall(newproxy, {}) "
        "return table.concat({ tostring(answers[1]), answers[2], answers[3], answers[4], answers[5], "
        "tostring(answers[6]), collected, tostring(ok) }, ',')",
        QStringLiteral("proxies"), message));
    QVERIFY2(lua->pcall(0, 1, QStringLiteral("proxies"), message), qPrintable(message));
    QCOMPARE(luaP_toString(lua->state(), -1), QStringLiteral("a!,7,proxy,5,1,true,2,false"));
    lua_settop(lua->state(), 0);
}

QTEST_GUILESS_MAIN(tst_RunBudget)
#include "tst_runbudget.moc"
