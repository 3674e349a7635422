// The program's own in-process back end against scripts that try to end it or hold its thread
// outside the run budget: metatables on the globals that a caption sent by a front end meets,
// os.exit, and files, FIFOs and commands that never answer. The program keeps running, a new
// login is answered within a second past the run limit, Lua works again, and a key-value value
// sent just before the attack is in the store at the end.
#include "eventmacrofile.h"
#include "programprocess.h"
#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/kvstore.h"
#include "shared/messagecodec.h"
#include "shared/wireprotocol.h"
#include "shared/zdlcommunications.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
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

// Lua 5.1 compiled code (8-byte sizes, little-endian) for "return #k" whose one string constant
// k has size 0, which the loader turns into a null pointer: the length reads through it. Every
// byte is below 0x80, so it survives a trip through text.
QByteArray nullConstantChunk()
{
    QByteArray c("\x1bLua\x51\x00\x01\x04\x08\x04\x08\x00", 12);
    auto int32 = [&c](quint32 v) {
        for (int k = 0; k < 4; ++k)
            c.append(char((v >> (8 * k)) & 0xff));
    };
    auto size = [&c](quint64 v) {
        for (int k = 0; k < 8; ++k)
            c.append(char((v >> (8 * k)) & 0xff));
    };
    size(0); // no source name
    int32(0); // first line
    int32(0); // last line
    c.append("\x00\x00\x02\x02", 4); // upvalues, parameters, vararg, stack size
    int32(3);
    int32(0x00000001); // LOADK 0 0
    int32(0x00000014); // LEN 0 0
    int32(0x0100001e); // RETURN 0 2
    int32(1);
    c.append('\x04'); // a string
    size(0); // of size 0
    int32(0); // no functions
    int32(0); // no line information
    int32(0); // no local names
    int32(0); // no upvalue names
    return c;
}

// `d`: a dumped function whose string constant is patched to size 0, and the file HOME/chunk.luac
// holding it.
const char patchedDump[] = "local d = string.dump(function() return #'ZZZZ' end) "
                           "d = d:gsub('\\4\\5%z%z%z%z%z%z%zZZZZ%z', '\\4' .. ('\\0'):rep(8)) "
                           "local path = os.getenv('HOME') .. '/chunk.luac' "
                           "local f = io.open(path, 'wb') f:write(d) f:close() ";

// Children of the process that have ended and nobody has waited for.
int zombieChildren(qint64 parent)
{
    int zombies = 0;
    const QByteArray wanted = QByteArray::number(parent);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(0) == "Z" && fields.at(1) == wanted)
            ++zombies;
    }
    return zombies;
}

enum Way { ConsoleLua, ConsoleText, ScriptAction, ScriptCondition };

// "source / message" of the log rows sent to the peer.
QStringList logRows(const QList<Wire::Decoded>& frames)
{
    QStringList rows;
    for (const Wire::Decoded& frame : frames) {
        qint32 level = 0;
        QString source, message, fileId;
        quint64 node = 0;
        if (frame.text2 == QLatin1String("logSent")
            && unpackArgs(frame.bytes, level, source, message, fileId, node))
            rows << source + QStringLiteral(" / ") + message;
    }
    return rows;
}

} // namespace

class tst_ScriptEscapes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFile::exists(QStringLiteral(ZANDOR6_PROGRAM))); }

    // Commands whose pipes a script keeps, drops or closes leave no zombie behind in the program.
    void commandsLeaveNoZombies()
    {
        Program program;
        QVERIFY(program.start(RunLimitMs));
        Peer peer;
        QTRY_VERIFY_WITH_TIMEOUT(peer.open(program.port), 60000);
        QCOMPARE(peer.login(20000), int(Wire::Welcome));
        const QString home = program.home.path();
        peer.socket.write(peer.request(QStringLiteral("kv."), QStringLiteral("setValue"),
                              packArgs(QStringLiteral("sent before"), QStringLiteral("kept")))
            + peer.request(QStringLiteral("lua."), QStringLiteral("runCode"),
                packArgs(
                    QStringLiteral("kept = io.popen('touch %1/kept') io.popen('touch %1/dropped', 'w') "
                                   "local f = io.popen('touch %1/closed; echo x') f:read('*a') f:close()")
                        .arg(home))));
        for (const char* name : { "kept", "dropped", "closed" })
            QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(program.home.filePath(QLatin1String(name))),
                program.output.right(3000).constData(), 20000);
        // The dropped pipe is collected in a later run, the kept one never.
        peer.socket.write(peer.request(
            QStringLiteral("lua."), QStringLiteral("runCode"), packArgs(QStringLiteral("collectgarbage()"))));
        QTRY_COMPARE_WITH_TIMEOUT(zombieChildren(program.process.processId()), 0, 10000);
        QVERIFY2(program.process.state() == QProcess::Running, program.output.right(3000).constData());

        QCOMPARE(::kill(pid_t(program.process.processId()), SIGTERM), 0);
        QVERIFY2(program.process.waitForFinished(10000), program.output.right(3000).constData());
        QFile store(QDir(program.dataDir()).filePath(KVStore::fileName()));
        QVERIFY2(store.open(QIODevice::ReadOnly), program.output.right(3000).constData());
        QCOMPARE(
            QJsonDocument::fromJson(store.readAll()).object().value(QStringLiteral("sent before")).toString(),
            QStringLiteral("kept"));
    }

    void binaryChunksAreRefused_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("code"); // after patchedDump, for ConsoleLua; prints the error
        auto row = [](const char* name, Way way, const char* code = "") {
            QTest::newRow(name) << int(way) << QString::fromLatin1(code);
        };
        row("loadstring", ConsoleLua, "local f, e = loadstring(d) if f then f() end print(e)");
        row("loadstring in pcall", ConsoleLua,
            "print(select(2, pcall(function() return assert(loadstring(d))() end)))");
        row("load", ConsoleLua,
            "local once = d local f, e = load(function() local p = once once = nil return p end) "
            "if f then f() end print(e)");
        row("loadfile", ConsoleLua, "local f, e = loadfile(path) if f then f() end print(e)");
        row("dofile in pcall", ConsoleLua, "print(select(2, pcall(dofile, path)))");
        row("require in pcall", ConsoleLua,
            "package.path = os.getenv('HOME') .. '/?.luac' print(select(2, pcall(require, 'chunk')))");
        row("the console's own text", ConsoleText);
        row("a script action's text", ScriptAction);
        row("a script condition's text", ScriptCondition);
    }

    void binaryChunksAreRefused()
    {
        QFETCH(int, way);
        QFETCH(QString, code);
        const QString refused = QStringLiteral("binary chunk refused");
        Program program;
        QVERIFY(program.start(RunLimitMs));
        Peer attacker;
        QTRY_VERIFY_WITH_TIMEOUT(attacker.open(program.port), 60000);
        QCOMPARE(attacker.login(20000), int(Wire::Welcome));

        // One write: the value and the attack reach the engine in one go.
        QByteArray frames = attacker.request(QStringLiteral("kv."), QStringLiteral("setValue"),
            packArgs(QStringLiteral("sent before"), QStringLiteral("kept")));
        const QString chunk = QString::fromLatin1(nullConstantChunk());
        if (way == ConsoleLua || way == ConsoleText) {
            frames += attacker.request(QStringLiteral("lua."), QStringLiteral("runCode"),
                packArgs(way == ConsoleLua ? QLatin1String(patchedDump) + code : chunk));
        } else {
            Nortavex::BaseNodePtr node;
            if (way == ScriptAction) {
                auto action = Nortavex::BaseNode::create(Nortavex::BaseNode::CommandNodeType)
                                  .staticCast<Nortavex::CommandNode>();
                action->setActionType(4); // the core actions
                action->setActionSubType(34); // script
                action->action()->setsValue1(chunk);
                node = action;
            } else {
                auto condition = Nortavex::BaseNode::create(Nortavex::BaseNode::ConditionalNodeType)
                                     .staticCast<Nortavex::ConditionalNode>();
                condition->setActionType(4);
                condition->setActionSubType(53); // script
                condition->action()->setsValue1(chunk);
                node = condition;
            }
            node->setId(4);
            node->setName(QStringLiteral("handed-over node"));
            frames += attacker.request(ZDLCommunications::topicName(), QStringLiteral("loadRequest"),
                packArgs(ZDLCommunications::nodeRecord(
                    ZandorTest::eventMacroFile(QStringLiteral("go"), node), true)));
            frames += attacker.request(QStringLiteral("core."), QStringLiteral("triggerEvent"),
                packArgs(QStringLiteral("go"), qint64(0), qint32(0), QStringList()));
        }
        QElapsedTimer clock;
        clock.start();
        attacker.socket.write(frames);
        auto told = [&] {
            const QStringList lines = way == ScriptAction || way == ScriptCondition ? logRows(attacker.frames)
                                                                                    : attacker.console();
            return std::any_of(
                lines.begin(), lines.end(), [&](const QString& line) { return line.contains(refused); });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(told(),
            qPrintable(attacker.console().join(QLatin1Char('\n')).right(1000)
                + logRows(attacker.frames).join(QLatin1Char('\n')).right(1000)
                + QString::fromLocal8Bit(program.output.right(2000))),
            20000);

        Peer newcomer;
        QVERIFY2(newcomer.open(program.port), program.output.right(3000).constData());
        QCOMPARE(newcomer.login(RunLimitMs + 1000 + 2000), int(Wire::Welcome));
        qInfo().noquote()
            << QStringLiteral("a new login answered %1 ms after the chunk was sent").arg(clock.elapsed());
        QVERIFY2(program.process.state() == QProcess::Running, program.output.right(3000).constData());

        // Lua works again, and a full collection meets nothing the refused chunk left behind.
        attacker.socket.write(attacker.request(QStringLiteral("lua."), QStringLiteral("runCode"),
            packArgs(QStringLiteral("collectgarbage() print(('a,b'):gsub(',', ';'))"))));
        QTRY_VERIFY2_WITH_TIMEOUT(attacker.console().contains(QStringLiteral("a;b\t1")),
            qPrintable(attacker.console().join(QLatin1Char('\n')).right(2000)), 10000);
        QVERIFY2(program.process.state() == QProcess::Running, program.output.right(3000).constData());

        QCOMPARE(::kill(pid_t(program.process.processId()), SIGTERM), 0);
        QVERIFY2(program.process.waitForFinished(10000), program.output.right(3000).constData());
        QFile store(QDir(program.dataDir()).filePath(KVStore::fileName()));
        QVERIFY2(store.open(QIODevice::ReadOnly), program.output.right(3000).constData());
        QCOMPARE(
            QJsonDocument::fromJson(store.readAll()).object().value(QStringLiteral("sent before")).toString(),
            QStringLiteral("kept"));
    }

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
        // The C library's exit, past the refusal of os.exit.
        Dl_info library;
        QVERIFY(::dladdr(reinterpret_cast<void*>(&::exit), &library) && library.dli_fname);
        QTest::newRow("ending the program through a C library")
            << QStringLiteral("package.loadlib('%1', 'exit')(3)").arg(QFile::decodeName(library.dli_fname))
            << false << QString();
        // Single steps of the script that work long, a thousand of them between two counts of the
        // hook.
        row("comparing long strings",
            "local a, b = ('x'):rep(2^27) .. 'a', ('x'):rep(2^27) .. 'b' for i = 1, 1e9 do local _ = a < b "
            "end");
        row("comparing long runs of zero bytes",
            "local a = ('\\0'):rep(2^27) for i = 1, 1e9 do local _ = a < a end");
        row("sorting long strings",
            "local s, t = ('x'):rep(2^26), {} for i = 1, 1e5 do t[i] = s end table.sort(t)");
        row("concatenating many strings",
            "local t = {} for i = 1, 4e6 do t[i] = '' end for i = 1, 1e9 do local _ = table.concat(t) end");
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
