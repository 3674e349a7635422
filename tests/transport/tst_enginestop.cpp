// The program's own in-process back end against Lua that tries to hold the engine's thread: a run
// ends within a second past its limit and the next login is answered, and a termination signal
// ends the program within three seconds whatever the thread is doing, with the data sent before
// it written.
#include "programprocess.h"
#include "shared/framereader.h"
#include "shared/kvstore.h"
#include "shared/messagecodec.h"
#include "shared/settings.h"
#include "shared/wireprotocol.h"
#include "wirepeer.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using namespace Nortavex;

namespace
{

using ZandorTest::Program;
using Peer = ZandorTest::ProgramPeer;

// Attacks that hold the engine's thread where the count hook does not reach. Each tells of its
// start through a file first (frames wait while the thread is held).
void attackRows()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("limitMs"); // of the run, where one is set
    auto row = [](const char* name, const char* code, int limitMs = 1000) {
        QTest::newRow(name) << QString::fromLatin1(code) << limitMs;
    };
    row("an endless loop", "while true do end");
    row("a backtracking pattern", "string.find(('a'):rep(3000), ('.-'):rep(6) .. 'b')");
    row("a long needle",
        "local s = ('a'):rep(1e8) local n = ('a'):rep(1e5 - 1) .. 'b' "
        "while true do s:find(n, 1, true) s:match(n) end");
    row("a finalizer that never ends",
        "local f = io.tmpfile() pcall(function() f.__index.__gc = function() while true do end end end) "
        "pcall(function() local p = newproxy(true) getmetatable(p).__gc = function() while true do end end "
        "end) "
        "f = nil collectgarbage() while true do end");
    row("the hook taken away", "pcall(debug.sethook) while true do end");
    row("compiling a huge chunk", "local s = ('do end '):rep(4e7) while true do loadstring(s) end");
    // Sorts one after the other, with few instructions between them for the hook to count.
    row("sorting millions",
        "local t = {} for i = 1, 4e6 do t[i] = (i * 7919) % 4e6 end while true do table.sort(t) end", 3000);
    row("a shell command", "os.execute('sleep 60')");
}

} // namespace

class tst_EngineStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFile::exists(QStringLiteral(ZANDOR6_PROGRAM))); }

    // With a lowered run limit, each attack ends within a second past it: a front end that logs in
    // meanwhile is answered, the console tells why, and Lua works again.
    void attacksEndAtTheRunLimit_data() { attackRows(); }

    void attacksEndAtTheRunLimit()
    {
        QFETCH(QString, code);
        QFETCH(int, limitMs);
        Program program;
        QVERIFY2(program.start(limitMs), program.failure().constData());
        Peer attacker;
        QVERIFY2(attacker.open(program.port), program.failure().constData());
        QCOMPARE(attacker.login(20000), int(Wire::Welcome));
        const QString started = program.home.filePath(QStringLiteral("started"));
        attacker.socket.write(attacker.request(QStringLiteral("lua."), QStringLiteral("runCode"),
            packArgs(QStringLiteral("io.open('%1', 'w'):close() %2").arg(started, code))));
        QVERIFY2(
            program.waitFor([&] { return QFile::exists(started); }, 20000), program.failure().constData());
        QElapsedTimer clock;
        clock.start();

        Peer newcomer;
        QVERIFY2(newcomer.open(program.port), program.failure().constData());
        // The run's limit, a second past it, and the login's own time.
        QCOMPARE(newcomer.login(limitMs + 1000 + 2000), int(Wire::Welcome));
        qInfo().noquote()
            << QStringLiteral("a new login answered %1 ms after the run began").arg(clock.elapsed());
        QVERIFY2(program.waitFor(
                     [&] {
                         return !attacker.console()
                                     .filter(QStringLiteral("script ran longer than %1 ms").arg(limitMs))
                                     .isEmpty();
                     },
                     5000),
            program.failure().constData());

        attacker.socket.write(attacker.request(QStringLiteral("lua."), QStringLiteral("runCode"),
            packArgs(QStringLiteral("print(('a,b'):gsub(',', ';'))"))));
        QVERIFY2(
            program.waitFor([&] { return attacker.console().contains(QStringLiteral("a;b\t1")); }, 10000),
            program.failure().constData());
        ::kill(pid_t(program.process.processId()), SIGTERM);
        QVERIFY2(program.waitForExit(10000), program.failure().constData());
    }

    // Without a run limit, a termination signal ends the program within three seconds whatever
    // the engine's thread is doing (the attacks above, and calls nothing interrupts), and a value
    // sent just before the attack is in the key-value store.
    void terminationEndsTheProgramInTime_data()
    {
        attackRows();
        auto row
            = [](const char* name, const char* code) { QTest::newRow(name) << QString::fromLatin1(code); };
        row("a blocking read", "io.read()");
        row("opening a pipe nobody writes", "io.open(os.getenv('HOME') .. '/fifo'):read()");
    }

    void terminationEndsTheProgramInTime()
    {
        QFETCH(QString, code);
        Program program;
        // Standard input stays open and silent, and so does the pipe: a read of either blocks.
        QCOMPARE(
            ::mkfifo(QFile::encodeName(program.home.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
        QVERIFY2(program.start(0), program.failure().constData());
        Peer peer;
        QVERIFY2(peer.open(program.port), program.failure().constData());
        QCOMPARE(peer.login(20000), int(Wire::Welcome));
        const QString started = program.home.filePath(QStringLiteral("started"));
        // One write: the value and the attack reach the engine in one go.
        peer.socket.write(peer.request(QStringLiteral("kv."), QStringLiteral("setValue"),
                              packArgs(QStringLiteral("sent before"), QStringLiteral("kept")))
            + peer.request(QStringLiteral("lua."), QStringLiteral("runCode"),
                packArgs(QStringLiteral("io.open('%1', 'w'):close() %2").arg(started, code))));
        QVERIFY2(
            program.waitFor([&] { return QFile::exists(started); }, 20000), program.failure().constData());

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(pid_t(program.process.processId()), SIGTERM), 0);
        const bool ended = program.process.waitForFinished(3000);
        const qint64 took = clock.elapsed();
        QVERIFY2(ended, program.failure().constData());
        qInfo().noquote() << QStringLiteral("ended %1 ms after the signal").arg(took);
        QVERIFY2(program.process.exitStatus() == QProcess::NormalExit && program.process.exitCode() == 0,
            program.failure().constData());

        QFile store(QDir(program.dataDir()).filePath(KVStore::fileName()));
        QVERIFY2(store.open(QIODevice::ReadOnly), program.failure().constData());
        QCOMPARE(
            QJsonDocument::fromJson(store.readAll()).object().value(QStringLiteral("sent before")).toString(),
            QStringLiteral("kept"));
    }
};

QTEST_GUILESS_MAIN(tst_EngineStop)
#include "tst_enginestop.moc"
