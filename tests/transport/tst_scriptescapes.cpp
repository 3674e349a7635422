// The program's own in-process back end against scripts that try to end it or hold its thread
// outside the run budget: metatables on the globals that a caption sent by a front end meets,
// os.exit, and files, FIFOs and commands that never answer. The program keeps running, a new
// login is answered within a second past the run limit, Lua works again, and a key-value value
// sent just before the attack is in the store at the end.
#include "programprocess.h"
#include "shared/kvstore.h"
#include "shared/messagecodec.h"
#include "shared/wireprotocol.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using namespace Nortavex;
using ZandorTest::Program;
using Peer = ZandorTest::ProgramPeer;

namespace
{

constexpr int RunLimitMs = 1000;
// The window-actions device, and its message that sets a Lua global to a caption a front end
// read from a window (GetCaption).
constexpr quint64 WindowActions = 1;
constexpr quint64 SetLuaGlobal = 0xffffffffu;

const char strictGlobals[] = "setmetatable(_G, { __newindex = function(t, k) "
                             "error('strict: undeclared ' .. k, 2) end }) ";
const char loopingGlobals[] = "setmetatable(_G, { __newindex = function() while true do end end }) ";

} // namespace

class tst_ScriptEscapes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFile::exists(QStringLiteral(ZANDOR6_PROGRAM))); }

    void engineOutlivesTheScript_data()
    {
        QTest::addColumn<QString>("code"); // run first, in the console
        QTest::addColumn<bool>("caption"); // then a front end's caption for the global `cap`
        QTest::addColumn<QString>("cap"); // what `cap` holds afterwards; empty: not looked at
        auto row = [](const char* name, const char* code, bool caption = false, const char* cap = "") {
            QTest::newRow(name) << QString::fromLatin1(code) << caption << QString::fromLatin1(cap);
        };
        row("a caption on plain globals", "", true, "window title");
        row("a caption meeting strict globals", strictGlobals, true, "nil");
        row("a caption meeting a write that never ends", loopingGlobals, true, "nil");
        row("ending the program", "os.exit(3)");
        // Nobody writes the FIFO nor reads it; the command never ends nor reads.
        row("reading a FIFO", "io.open(os.getenv('HOME') .. '/fifo'):read('*a')");
        row("reading a FIFO's lines", "for l in io.lines(os.getenv('HOME') .. '/fifo') do end");
        row("reading a FIFO as the default input", "io.input(os.getenv('HOME') .. '/fifo') io.read()");
        row("reading a command", "io.popen('sleep 600'):read('*a')");
        row("writing a command",
            "local f = io.popen('sleep 600', 'w') local s = ('x'):rep(65536) while true do f:write(s) end");
        row("closing a command", "io.popen('sleep 600'):close()");
        row("loading a FIFO", "loadfile(os.getenv('HOME') .. '/fifo')");
        row("running a FIFO", "dofile(os.getenv('HOME') .. '/fifo')");
        row("requiring a FIFO", "package.path = os.getenv('HOME') .. '/?' require('fifo')");
        row("an endless line", "for l in io.lines('/dev/zero') do end");
    }

    void engineOutlivesTheScript()
    {
        QFETCH(QString, code);
        QFETCH(bool, caption);
        QFETCH(QString, cap);
        Program program;
        QCOMPARE(
            ::mkfifo(QFile::encodeName(program.home.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
        QVERIFY2(program.start(RunLimitMs), program.failure().constData());
        Peer attacker;
        QVERIFY2(attacker.open(program.port), program.failure().constData());
        QCOMPARE(attacker.login(20000), int(Wire::Welcome));
        const QString started = program.home.filePath(QStringLiteral("started"));
        // One write: the value, the script and the caption reach the engine in one go.
        QByteArray frames = attacker.request(QStringLiteral("kv."), QStringLiteral("setValue"),
                                packArgs(QStringLiteral("sent before"), QStringLiteral("kept")))
            + attacker.request(QStringLiteral("lua."), QStringLiteral("runCode"),
                packArgs(QStringLiteral("io.open('%1', 'w'):close() %2").arg(started, code)));
        if (caption) {
            QByteArray message;
            QDataStream out(&message, QIODevice::WriteOnly);
            out << QStringLiteral("cap") << QStringLiteral("window title");
            frames += attacker.request(QStringLiteral("plugin."), QStringLiteral("outbound"),
                packArgs(WindowActions, SetLuaGlobal, message));
        }
        attacker.socket.write(frames);
        QVERIFY2(
            program.waitFor([&] { return QFile::exists(started); }, 20000), program.failure().constData());
        QElapsedTimer clock;
        clock.start();

        Peer newcomer;
        QVERIFY2(newcomer.open(program.port), program.failure().constData());
        // The run's limit, a second past it, and the login's own time on a loaded machine.
        QCOMPARE(newcomer.login(RunLimitMs + 1000 + 2000), int(Wire::Welcome));
        qInfo().noquote()
            << QStringLiteral("a new login answered %1 ms after the script began").arg(clock.elapsed());
        QVERIFY2(program.process.state() == QProcess::Running, program.failure().constData());

        // Lua works again, and the caption went where it should.
        attacker.socket.write(attacker.request(QStringLiteral("lua."), QStringLiteral("runCode"),
            packArgs(QStringLiteral(
                "print(('a,b'):gsub(',', ';')) print('cap=' .. tostring(rawget(_G, 'cap')))"))));
        QVERIFY2(
            program.waitFor([&] { return attacker.console().contains(QStringLiteral("a;b\t1")); }, 10000),
            qPrintable(attacker.console().join(QLatin1Char('\n')).right(2000)));
        if (!cap.isEmpty())
            QVERIFY2(attacker.console().contains(QStringLiteral("cap=") + cap),
                qPrintable(attacker.console().join(QLatin1Char('\n')).right(2000)));
        QVERIFY2(program.process.state() == QProcess::Running, program.failure().constData());

        QCOMPARE(::kill(pid_t(program.process.processId()), SIGTERM), 0);
        QVERIFY2(program.waitForExit(10000), program.failure().constData());
        QFile store(QDir(program.dataDir()).filePath(KVStore::fileName()));
        QVERIFY2(store.open(QIODevice::ReadOnly), program.failure().constData());
        QCOMPARE(
            QJsonDocument::fromJson(store.readAll()).object().value(QStringLiteral("sent before")).toString(),
            QStringLiteral("kept"));
    }
};

QTEST_GUILESS_MAIN(tst_ScriptEscapes)
#include "tst_scriptescapes.moc"
