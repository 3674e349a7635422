// The X10 serial plug-in loaded as a real plug-in: by the real engine (events, command nodes from
// a .zdl tree, the Lua library) and by the two-halves test host (messages 1-6, stored ports,
// configuration page and action editor offscreen). The interfaces are CM11A emulators.

#include "cm11emulator.h"
#include "enginefixture.h"
#include "pluginlibrary.h"
#include "ptypeer.h"
#include "script/ilua.h"
#include "script/luaapi.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/corecommunications.h"
#include "shared/locallink.h"
#include "shared/metatypes.h"
#include "shared/plugincommunications.h"
#include "shared/pluginmanager.h"
#include "shared/zdltree.h"
#include "testhost.h"
#include "zandor/iactioneditornotifications.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

#include <QBuffer>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <time.h>
#include <utime.h>

using namespace EngineFixture;

namespace
{
constexpr quint64 X10Id = 69;

QString pluginPath()
{
    return QStringLiteral(ZANDOR_PLUGIN_DIR) + QStringLiteral("/libx10serial.so");
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray portsJson(const QStringList& ports)
{
    return QJsonDocument(QJsonArray::fromStringList(ports)).toJson(QJsonDocument::Indented);
}

// Command time-out, reopen delay and watchdog (ms), as the plug-in reads them. The engine's
// own command time-out, so an answering model is never given up on a busy machine; quick
// reopens, so a port that comes back is found within a test's bounds.
const QByteArray AnsweringTimings("2500,100,2500");
// So an interface that never answers is given up quickly.
const QByteArray SilentTimings("400,100,400");

// The real engine with only the X10 serial plug-in, its stored ports given. Its interfaces
// take the times given (empty: the engine's own); any added later take AnsweringTimings.
struct X10Engine {
    QTemporaryDir plugins;
    std::unique_ptr<Fixture> f { new Fixture };
    // Every row of the engine's log from before the start on.
    std::unique_ptr<QSignalSpy> logs;
    bool ok = false;

    explicit X10Engine(const QStringList& ports, const QByteArray& timings = AnsweringTimings)
    {
        if (timings.isEmpty())
            qunsetenv("ZANDOR_X10SERIAL_TIMINGS");
        else
            qputenv("ZANDOR_X10SERIAL_TIMINGS", timings);
        start(ports);
        qputenv("ZANDOR_X10SERIAL_TIMINGS", AnsweringTimings);
    }
    void start(const QStringList& ports)
    {
        if (!QFile::copy(pluginPath(), plugins.filePath(QStringLiteral("libx10serial.so"))))
            return;
        QDir().mkpath(f->dataDir());
        QFile file(f->engine->deviceSettingsPath(X10Id));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(portsJson(ports));
        file.close();
        f->settings->setEnabledDevices({ X10Id });
        f->engine->pluginManager()->setPluginDirectory(plugins.path());
        logs.reset(new QSignalSpy(f->engine.get(), &Engine::logSent));
        ok = f->engine->start();
    }
    Engine& engine() { return *f->engine; }

    // Sends a command with a completion ("on('', 'A', 1," and the like, the completion goes
    // last) and waits for its report: "true", "false", empty when none came in time, or why
    // the command was not queued.
    QString completion(const QString& call, int timeoutMs)
    {
        const QString queued = lua(
            QStringLiteral("res = {} return x10serial.%1 function(ok) res[#res + 1] = tostring(ok) end)")
                .arg(call));
        if (queued != QLatin1String("true"))
            return QStringLiteral("not queued: ") + queued;
        if (!QTest::qWaitFor(
                [this] { return lua(QStringLiteral("return #res")) != QLatin1String("0"); }, timeoutMs))
            return QString();
        return lua(QStringLiteral("return table.concat(res, ',')"));
    }

    // The log rows (level, source, message) whose message contains the text.
    QList<QVariantList> rows(const QString& text) const
    {
        QList<QVariantList> found;
        for (const QList<QVariant>& row : *logs)
            if (row.at(2).toString().contains(text))
                found << QVariantList { row.at(0), row.at(1), row.at(2) };
        return found;
    }

    // Runs Lua code in the engine's state; the first result as text (or the error).
    QString lua(const QString& code)
    {
        auto holder = engine().getLua(QStringLiteral("test"));
        if (!holder)
            return QStringLiteral("no lua");
        QString error;
        if (!holder->load(code.toUtf8(), QStringLiteral("test"), error))
            return QStringLiteral("load error: ") + error;
        if (!holder->pcall(0, 1, QStringLiteral("test"), error)) {
            lua_settop(holder->state(), 0);
            return QStringLiteral("error: ") + error;
        }
        size_t length = 0;
        lua_State* L = holder->state();
        QString out;
        if (lua_isnil(L, -1))
            out = QStringLiteral("nil");
        else if (lua_isboolean(L, -1))
            out = lua_toboolean(L, -1) ? QStringLiteral("true") : QStringLiteral("false");
        else if (const char* text = lua_tolstring(L, -1, &length))
            out = QString::fromUtf8(text, int(length));
        lua_settop(L, 0);
        return out;
    }
};

// A front end logged in to the engine in process: the log rows it was sent, and the plug-in
// messages both ways.
struct FrontEnd {
    LocalLink link;
    CoreCommunications core;
    PluginCommunications plugins;
    QSignalSpy rows { &core, &CoreCommunications::logSent };
    QSignalSpy inbound { &plugins, &PluginCommunications::inbound };
    FrontEnd(EngineHub& hub, ClientId id)
        : link(hub, id)
    {
        link.attach(&core);
        link.attach(&plugins);
    }
    QStringList with(const QString& text) const
    {
        QStringList found;
        for (const QList<QVariant>& row : rows)
            if (row.at(2).toString().contains(text))
                found << row.at(2).toString();
        return found;
    }
};

// The interface list (message 2) as "name open reason" lines.
QStringList interfaceList(const QByteArray& message)
{
    QByteArray copy = message;
    QDataStream in(&copy, QIODevice::ReadOnly);
    qint32 count = 0;
    in >> count;
    QStringList lines;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString name;
        bool open = false;
        in >> name >> open;
        lines << name + (open ? QStringLiteral(" open") : QStringLiteral(" closed"));
    }
    for (QString& line : lines) {
        QString reason;
        in >> reason;
        line += QLatin1Char(' ') + reason;
    }
    return lines;
}

// The last interface list among the spied outbound(device, message, bytes) signals.
QStringList lastList(const QSignalSpy& spy, int idColumn = 1)
{
    for (int i = spy.size() - 1; i >= 0; --i)
        if (spy.at(i).at(idColumn).toULongLong() == 2)
            return interfaceList(spy.at(i).at(idColumn + 1).toByteArray());
    return {};
}

qint64 processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

QByteArray nameMessage(const QString& name)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << name;
    return bytes;
}

// Makes the lock file that the serial port keeps for an open port look abandoned long ago, as
// one left by a program that ended without removing it. True when one was found.
bool ageLockFile(const QString& portName)
{
    QString file = portName.startsWith(QLatin1String("/dev/")) ? portName.mid(5) : portName;
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    file.prepend(QLatin1String("/LCK.."));
    const QStringList dirs { QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"), QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation) };
    bool found = false;
    const time_t hourAgo = time(nullptr) - 3600;
    for (const QString& dir : dirs) {
        const QByteArray path = QFile::encodeName(dir + file);
        utimbuf times { hourAgo, hourAgo };
        if (utime(path.constData(), &times) == 0)
            found = true;
    }
    return found;
}

// Waits until the emulator has seen `count` packets.
bool waitPackets(Cm11Emulator& device, int count)
{
    return QTest::qWaitFor([&] { return device.packets().size() >= count; }, 5000);
}
} // namespace

class TestX10serialPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // For the plug-ins that tests load without X10Engine.
        qputenv("ZANDOR_X10SERIAL_TIMINGS", AnsweringTimings);
    }

    void uploadsBecomeEvents()
    {
        Cm11Emulator device;
        X10Engine e({ device.portName() });
        QVERIFY(e.ok);
        QSignalSpy sent(&e.engine(), &Engine::eventSent);
        device.poll(bytes({ 0x05, 0x06, 0x66, 0x62, 0x64, 0x69 }));
        QTRY_COMPARE(sent.count(), 2);
        QCOMPARE(sent.at(0).at(0).toInt(), 69);
        QCOMPARE(sent.at(0).at(1).toString(), QStringLiteral("A1 On"));
        QCOMPARE(sent.at(0).at(3).toStringList(), QStringList());
        QCOMPARE(sent.at(1).at(1).toString(), QStringLiteral("A1 DIM"));
        QCOMPARE(sent.at(1).at(3).toStringList(), QStringList { "50" });
        sent.clear();
        device.poll(bytes({ 0x05, 0x04, 0x66, 0x6E, 0x65, 0x69 }));
        QTRY_COMPARE(sent.count(), 2);
        QCOMPARE(sent.at(0).at(1).toString(), QStringLiteral("A1 BRIGHT"));
        QCOMPARE(sent.at(1).at(1).toString(), QStringLiteral("A2 BRIGHT"));
        QCOMPARE(sent.at(1).at(3).toStringList(), QStringList { "50" });
        sent.clear();
        device.poll(bytes({ 0x02, 0x01, 0x20 }));
        QTRY_COMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(1).toString(), QStringLiteral("C All Off"));
    }

    // A front end joined to the real engine by its plug-in channel: the messages of device 69.
    void messagesThroughEngine()
    {
        registerMetaTypes();
        Cm11Emulator device;
        X10Engine e({ device.portName() });
        QVERIFY(e.ok);
        LocalLink link(*e.f->hub, 1);
        PluginCommunications plugin;
        link.attach(&plugin);
        QSignalSpy inbound(&plugin, &PluginCommunications::inbound);
        auto list = [&](int index) {
            QStringList out;
            QByteArray bytes = inbound.at(index).at(2).toByteArray();
            QDataStream in(&bytes, QIODevice::ReadOnly);
            qint32 count = 0;
            in >> count;
            for (qint32 i = 0; i < count; ++i) {
                QString name;
                bool open = false;
                in >> name >> open;
                out << name + (open ? QStringLiteral("+") : QStringLiteral("-"));
            }
            return out;
        };

        plugin.outbound(X10Id, 1, QByteArray());
        QVERIFY(inbound.wait(5000));
        QCOMPARE(inbound.first().at(0).toULongLong(), X10Id);
        QCOMPARE(inbound.first().at(1).toULongLong(), quint64(2));
        QCOMPARE(list(0), QStringList { device.portName() + "+" });

        plugin.outbound(X10Id, 5, QByteArray());
        QTRY_COMPARE(inbound.count(), 2);
        QCOMPARE(inbound.at(1).at(1).toULongLong(), quint64(6));

        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("ttyLater"));
        QByteArray add;
        {
            QDataStream out(&add, QIODevice::WriteOnly);
            out << missing;
        }
        plugin.outbound(X10Id, 3, add);
        QTRY_COMPARE(inbound.count(), 3);
        QCOMPARE(list(2), (QStringList { device.portName() + "+", missing + "-" }));
        QFile stored(e.engine().deviceSettingsPath(X10Id));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), portsJson({ device.portName(), missing }));
        stored.close();

        QByteArray remove;
        {
            QDataStream out(&remove, QIODevice::WriteOnly);
            out << device.portName();
        }
        plugin.outbound(X10Id, 4, remove);
        QTRY_COMPARE(inbound.count(), 4);
        QCOMPARE(list(3), QStringList { missing + "-" });
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), portsJson({ missing }));
    }

    void actions_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("port"); // "" first interface, "*" the emulator's name, else as given
        QTest::addColumn<QString>("house");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::addColumn<QString>("log");
        QTest::newRow("On A1") << 1 << "*"
                               << "A"
                               << "1"
                               << "" << QList<QByteArray> { bytes({ 0x04, 0x66 }), bytes({ 0x06, 0x62 }) }
                               << "";
        QTest::newRow("Off, unit not a number runs as 1")
            << 2 << ""
            << "b"
            << "x"
            << "" << QList<QByteArray> { bytes({ 0x04, 0xE6 }), bytes({ 0x06, 0xE3 }) } << "";
        QTest::newRow("Dim 300 steps gives 44, sent as 22")
            << 3 << "*"
            << "A"
            << "2"
            << "300" << QList<QByteArray> { bytes({ 0x04, 0x6E }), bytes({ 0xB6, 0x64 }) } << "";
        QTest::newRow("Bright 5") << 4 << "*"
                                  << "A"
                                  << "1"
                                  << "5" << QList<QByteArray> { bytes({ 0x04, 0x66 }), bytes({ 0x2E, 0x65 }) }
                                  << "";
        QTest::newRow("Status sends Hail Request to B3")
            << 5 << "*"
            << "B"
            << "3"
            << "" << QList<QByteArray> { bytes({ 0x04, 0xE2 }), bytes({ 0x06, 0xE8 }) } << "";
        QTest::newRow("All units off") << 6 << "*"
                                       << "C"
                                       << "9"
                                       << "4" << QList<QByteArray> { bytes({ 0x06, 0x20 }) } << "";
        QTest::newRow("All lights on ignores unit and steps")
            << 7 << "*"
            << "A"
            << "17"
            << "9" << QList<QByteArray> { bytes({ 0x06, 0x61 }) } << "";
        QTest::newRow("All lights off") << 8 << "*"
                                        << "P"
                                        << ""
                                        << "" << QList<QByteArray> { bytes({ 0x06, 0xC6 }) } << "";
        // A command the engine refuses is not sent, and the user reads why instead of nothing.
        QTest::newRow("unit 17 rejected, said")
            << 1 << "*"
            << "A"
            << "17"
            << "" << QList<QByteArray> {} << "X10 command failed: the unit 17 is not one of 1 to 16";
        QTest::newRow("unit 257 acts as 1")
            << 1 << "*"
            << "A"
            << "257"
            << "" << QList<QByteArray> { bytes({ 0x04, 0x66 }), bytes({ 0x06, 0x62 }) } << "";
        QTest::newRow("empty house rejected, said")
            << 1 << "*"
            << ""
            << ""
            << "" << QList<QByteArray> {} << "X10 command failed: no house code is set (A to P)";
        QTest::newRow("house Z rejected, said")
            << 8 << "*"
            << "Z"
            << ""
            << "" << QList<QByteArray> {} << "X10 command failed: the house code Z is not one of A to P";
        QTest::newRow("unknown interface")
            << 1 << "/dev/none"
            << "A"
            << "1"
            << "" << QList<QByteArray> {} << "Could not find CM11 requested: /dev/none";
    }

    void actions()
    {
        QFETCH(int, subType);
        QFETCH(QString, port);
        QFETCH(QString, house);
        QFETCH(QString, unit);
        QFETCH(QString, steps);
        QFETCH(QList<QByteArray>, packets);
        QFETCH(QString, log);
        Cm11Emulator device;
        X10Engine e({ device.portName() });
        QVERIFY(e.ok);

        // The tree goes through the .zdl format, as a stored file would.
        FileNodePtr file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 11, QStringLiteral("x10 go"));
        auto command = addCommand(macro, 12, X10Id, subType);
        command->action()->setiValue1(port == QLatin1String("*") ? device.portName() : port);
        command->action()->setsValue1(house);
        command->action()->setsValue2(unit);
        command->action()->setsValue3(steps);
        QBuffer zdl;
        zdl.open(QIODevice::ReadWrite);
        QVERIFY(ZDLTree::write(zdl, file));
        zdl.seek(0);
        QVERIFY(e.engine().tree().open(zdl, QString()));

        QSignalSpy logs(&e.engine(), &Engine::logSent);
        QSignalSpy done(&e.engine(), &Engine::eventProcessed);
        e.engine().triggerEvent(QStringLiteral("x10 go"), 1, {}, 1);
        QVERIFY(done.wait(5000));
        if (!packets.isEmpty()) {
            QSignalSpy ready(&device, &Cm11Emulator::readySent);
            QTRY_COMPARE(device.readyCount(), packets.size());
        } else {
            QVERIFY(
                !device.isPlugged() || !QTest::qWaitFor([&] { return !device.packets().isEmpty(); }, 200));
        }
        QCOMPARE(device.packets(), packets);
        QStringList errors;
        for (const auto& args : logs)
            if (args.at(0).toInt() >= IZandor6::Error)
                errors << args.at(2).toString();
        QCOMPARE(errors, log.isEmpty() ? QStringList() : QStringList { log });
        if (!log.isEmpty())
            QCOMPARE(logs.first().at(1).toString(), QStringLiteral("CM11 Action"));
    }

    void failedActionIsLogged()
    {
        Cm11Emulator device;
        device.silent = true;
        X10Engine e({ device.portName() }, SilentTimings);
        QVERIFY(e.ok);
        FileNodePtr file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 11, QStringLiteral("x10 go"));
        auto command = addCommand(macro, 12, X10Id, 1);
        command->action()->setiValue1(device.portName());
        command->action()->setsValue1(QStringLiteral("A"));
        command->action()->setsValue2(QStringLiteral("1"));
        QVERIFY(e.engine().tree().addFile(file));
        QSignalSpy logs(&e.engine(), &Engine::logSent);
        e.engine().triggerEvent(QStringLiteral("x10 go"), 1, {}, 1);
        // Beside the interface's own row (no answer), the action's row names the node and why.
        const QString expected
            = QStringLiteral("X10 command failed: no answer from the interface on %1").arg(device.portName());
        auto actionRow = [&logs, expected] {
            for (const QList<QVariant>& row : logs)
                if (row.at(2).toString() == expected)
                    return row;
            return QList<QVariant>();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!actionRow().isEmpty(), 5000);
        QCOMPARE(actionRow().at(0).toInt(), int(IZandor6::Error));
        QCOMPARE(actionRow().at(1).toString(), QStringLiteral("CM11 Action"));
        QCOMPARE(actionRow().at(3).toString(), file->fileId());
        QCOMPARE(actionRow().at(4).toULongLong(), quint64(12));
    }

    void unreachableInterface_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("reason");
        QTest::newRow("port cannot be opened") << true << QStringLiteral("the port cannot be opened");
        QTest::newRow("interface never answers") << false << QStringLiteral("no answer from the interface");
    }

    void unreachableInterface()
    {
        // A command to an interface that cannot be reached fails within the command time-out,
        // from Lua and from an action, and the user reads why in the log, once while it lasts.
        QFETCH(bool, missing);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // Only the silent interface needs a device. A pseudo-terminal made for the missing row
        // would sit unused, and its number may be one that a program of another test still
        // reopens after its own device went away.
        std::unique_ptr<Cm11Emulator> device;
        if (!missing) {
            device.reset(new Cm11Emulator);
            device->silent = true;
        }
        const QString port = missing ? dir.filePath(QStringLiteral("ttyNone")) : device->portName();
        X10Engine e({ port }, SilentTimings);
        QVERIFY(e.ok);
        QCOMPARE(e.completion(QStringLiteral("on('', 'A', 1,"), 3000), QStringLiteral("false"));

        FileNodePtr file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 11, QStringLiteral("x10 go"));
        auto command = addCommand(macro, 12, X10Id, 2);
        command->action()->setiValue1(port);
        command->action()->setsValue1(QStringLiteral("A"));
        command->action()->setsValue2(QStringLiteral("1"));
        QVERIFY(e.engine().tree().addFile(file));
        e.engine().triggerEvent(QStringLiteral("x10 go"), 1, {}, 1);
        QTRY_COMPARE_WITH_TIMEOUT(e.rows(QStringLiteral("X10 command failed")).size(), 1, 3000);

        QCOMPARE(e.completion(QStringLiteral("off('', 'B', 2,"), 3000), QStringLiteral("false"));

        // The action's row says why it failed.
        const QList<QVariantList> failed = e.rows(QStringLiteral("X10 command failed"));
        const QString said = failed.first().at(2).toString();
        QVERIFY2(said.startsWith(QStringLiteral("X10 command failed: ")
                     + (missing ? QStringLiteral("the port %1 is not open (").arg(port)
                                : QStringLiteral("no answer from the interface on %1").arg(port))),
            qPrintable(said));
        // Three failed commands and several attempts to reach it: one row of the interface says why.
        const QList<QVariantList> why = e.rows(QStringLiteral("X10serial::"));
        QCOMPARE(why.size(), 1);
        QCOMPARE(why.first().at(0).toInt(), int(IZandor6::Error));
        QCOMPARE(why.first().at(1).toString(), QStringLiteral("CM11 Plugin"));
        QVERIFY2(why.first().at(2).toString().contains(reason), qPrintable(why.first().at(2).toString()));
        QVERIFY(why.first().at(2).toString().startsWith(QStringLiteral("X10serial::")));
        QCOMPARE(e.rows(QStringLiteral("X10 command failed")).size(), 1);
        QCOMPARE(e.logs->size(), 2);
    }

    void unpluggedWhileRunning()
    {
        // The engine's own times, as a user has them: the loss must be told when the port
        // reports it, not at a reopen attempt.
        Cm11Emulator device;
        X10Engine e({ device.portName() }, QByteArray());
        QVERIFY(e.ok);
        QCOMPARE(e.completion(QStringLiteral("on('', 'A', 1,"), 10000), QStringLiteral("true"));
        FileNodePtr file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 11, QStringLiteral("x10 go"));
        auto command = addCommand(macro, 12, X10Id, 2);
        command->action()->setiValue1(device.portName());
        command->action()->setsValue1(QStringLiteral("B"));
        command->action()->setsValue2(QStringLiteral("2"));
        QVERIFY(e.engine().tree().addFile(file));
        auto plugin = e.engine().pluginManager()->device(X10Id, true);
        QVERIFY(plugin);
        QSignalSpy lists(plugin.data(), &IZandorDevice::outbound);

        const QString lost
            = QStringLiteral("X10serial::onError / %1: the port was lost (").arg(device.portName());
        const qint64 cpuBefore = processCpuMs();
        QElapsedTimer unplugged;
        unplugged.start();
        device.unplug();
        QTRY_COMPARE_WITH_TIMEOUT(e.rows(lost).size(), 1, 2000);
        QCOMPARE(e.rows(lost).first().at(0).toInt(), int(IZandor6::Error));
        QCOMPARE(e.rows(lost).first().at(1).toString(), QStringLiteral("CM11 Plugin"));
        // Our own reason, never what errno happened to hold ("File exists", "Inappropriate ioctl
        // for device").
        const QStringList reasons { QStringLiteral("the device is gone"),
            QStringLiteral("the device cannot be read"), QStringLiteral("the device cannot be written") };
        const QString row = e.rows(lost).first().at(2).toString();
        QVERIFY2(std::any_of(reasons.begin(), reasons.end(),
                     [&](const QString& reason) { return row == lost + reason + QStringLiteral(")."); }),
            qPrintable(row));
        // The interface is in error, and says why, to every front end.
        QTRY_VERIFY(
            lastList(lists).value(0).startsWith(device.portName() + QStringLiteral(" closed ") + lost));
        // A front end that logs in during the loss reads it too.
        FrontEnd later(*e.f->hub, 5);
        QTRY_COMPARE(later.with(lost).size(), 1);

        // A command during the loss fails with its reason, from an action and from Lua.
        e.engine().triggerEvent(QStringLiteral("x10 go"), 1, {}, 1);
        const QString refused
            = QStringLiteral("X10 command failed: the port %1 is not open (").arg(device.portName());
        QTRY_COMPARE_WITH_TIMEOUT(e.rows(refused).size(), 1, 10000);
        QCOMPARE(e.completion(QStringLiteral("off('', 'A', 1,"), 10000), QStringLiteral("false"));

        // Nothing spins while the adapter is away.
        QVERIFY(QTest::qWaitFor([&] { return unplugged.elapsed() >= 5000; }, 60000));
        const qint64 cpu = processCpuMs() - cpuBefore;
        const qint64 wall = unplugged.elapsed();
        QVERIFY2(cpu * 20 < wall, qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(cpu).arg(wall)));
        // However often it was tried meanwhile, the interface told one row.
        QCOMPARE(e.rows(QStringLiteral("X10serial::")).size(), 1);

        // Plugged back: the port opens again by itself, the next command goes through, and the
        // list follows.
        QVERIFY(device.replug());
        QElapsedTimer back;
        back.start();
        const QString again
            = QStringLiteral("X10serial::open / %1: the port is open again.").arg(device.portName());
        QTRY_COMPARE_WITH_TIMEOUT(e.rows(again).size(), 1, 10000);
        QCOMPARE(e.completion(QStringLiteral("on('', 'A', 3,"), 10000), QStringLiteral("true"));
        QVERIFY(back.elapsed() < 10000);
        QCOMPARE(device.packets().last(), bytes({ 0x06, 0x62 }));
        QCOMPARE(e.rows(again).first().at(0).toInt(), int(IZandor6::Message));
        QTRY_COMPARE(lastList(lists), QStringList { device.portName() + QStringLiteral(" open ") });
        // The fault is over: a front end that logs in now is not told of it.
        FrontEnd afterwards(*e.f->hub, 6);
        QVERIFY(
            !QTest::qWaitFor([&] { return !afterwards.with(QStringLiteral("X10serial::")).isEmpty(); }, 500));
    }

    void settingsRowFollowsThePort()
    {
        // The page's row turns red with the loss and back with the return, also on a page
        // opened afresh.
        Cm11Emulator device;
        ZandorTest::TestHost host;
        host.backEnd()->saveSettings(X10Id, portsJson({ device.portName() }));
        QVERIFY(host.loadPlugin(pluginPath()));
        auto front = host.frontEnd()->device(X10Id);
        QVERIFY(front);
        const QColor red(255, 0, 0, 255);
        const QColor plain(0, 0, 0, 0);
        std::unique_ptr<QWidget> page;
        QListWidget* list = nullptr;
        auto openPage = [&] {
            page.reset();
            page.reset(front->config(nullptr));
            list = page->findChild<QListWidget*>(QStringLiteral("listWidget"));
            return list != nullptr;
        };
        auto row = [&]() -> QListWidgetItem* { return list->count() == 1 ? list->item(0) : nullptr; };
        QVERIFY(openPage());
        QTRY_VERIFY(row() && row()->background().color() == plain);

        device.unplug();
        QTRY_VERIFY(row() && row()->background().color() == red);
        const QString lost
            = QStringLiteral("X10serial::onError / %1: the port was lost (").arg(device.portName());
        QVERIFY2(row()->toolTip().startsWith(lost), qPrintable(row()->toolTip()));
        QVERIFY(openPage());
        QTRY_VERIFY(row() && row()->background().color() == red);
        QVERIFY(row()->toolTip().startsWith(lost));

        QVERIFY(device.replug());
        QTRY_VERIFY_WITH_TIMEOUT(row() && row()->background().color() == plain, 10000);
        QCOMPARE(row()->toolTip(), QString());
        QVERIFY(openPage());
        QTRY_VERIFY(row() && row()->text() == device.portName());
        QCOMPARE(row()->background().color(), plain);
        QCOMPARE(row()->toolTip(), QString());
    }

    void peerPortNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("stored");
        const QString nul(QChar(0));
        // The name of the open port with more after a NUL: the lock file's name stops at the NUL.
        QTest::newRow("open port, NUL, more")
            << QStringLiteral("%port%") + nul + QStringLiteral("x") << false;
        QTest::newRow("open port, NUL, more, in the stored file")
            << QStringLiteral("%port%") + nul + QStringLiteral("x") << true;
        QTest::newRow("NUL inside") << QStringLiteral("/dev/ttyS0") + nul + QStringLiteral("/x") << false;
        QTest::newRow("line feed") << QStringLiteral("/dev/tty") + QChar(0x0a) + QStringLiteral("USB0")
                                   << false;
        QTest::newRow("escape") << QStringLiteral("/dev/tty") + QChar(0x1b) + QStringLiteral("[2J") << false;
        QTest::newRow("delete") << QStringLiteral("/dev/tty") + QChar(0x7f) << false;
        QTest::newRow("too long") << QStringLiteral("/dev/") + QString(300, QLatin1Char('a')) << false;
        QTest::newRow("too long, stored") << QStringLiteral("/dev/") + QString(300, QLatin1Char('a')) << true;
        QTest::newRow("empty") << QString() << false;
    }

    void peerPortNames()
    {
        // A logged-in peer (or a configuration file it once had written) gives names that
        // cannot be device paths: each is refused with a row, never stored nor opened, and the
        // engine goes on working.
        QFETCH(QString, name);
        QFETCH(bool, stored);
        Cm11Emulator device;
        name.replace(QStringLiteral("%port%"), device.portName());
        QStringList ports { device.portName() };
        if (stored)
            ports << name;
        X10Engine e(ports);
        QVERIFY(e.ok);
        QCOMPARE(e.completion(QStringLiteral("on('', 'A', 1,"), 10000), QStringLiteral("true"));
        // An abandoned lock of the same name, as a crashed program leaves it.
        ageLockFile(device.portName());
        const QString settings = e.engine().deviceSettingsPath(X10Id);
        auto storedNow = [&] {
            QFile file(settings);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = storedNow();
        FrontEnd peer(*e.f->hub, 5);
        if (!stored)
            peer.plugins.outbound(X10Id, 3, nameMessage(name));
        const QString where = stored ? QStringLiteral("X10serialPluginDevice::init / ")
                                     : QStringLiteral("X10serialPluginDevice::addDevice / ");
        QTRY_COMPARE_WITH_TIMEOUT(e.rows(where).size(), 1, 10000);
        QCOMPARE(e.rows(where).first().at(0).toInt(), int(IZandor6::Error));
        QVERIFY(e.rows(where).first().at(2).toString().endsWith(QStringLiteral(", not added.")));
        // The peer reads the list: the one real port, open.
        peer.plugins.outbound(X10Id, 1, QByteArray());
        QTRY_COMPARE(lastList(peer.inbound, 1), QStringList { device.portName() + QStringLiteral(" open ") });
        QCOMPARE(storedNow(), before);
        const QString off = e.completion(QStringLiteral("off('', 'A', 1,"), 10000);
        QVERIFY2(off == QLatin1String("true"), qPrintable(off + QStringLiteral(" / ") + device.holders()));
        // A sound name is still taken.
        QTemporaryDir dir;
        const QString other = dir.filePath(QStringLiteral("ttyOther"));
        peer.plugins.outbound(X10Id, 3, nameMessage(other));
        QTRY_COMPARE(QJsonDocument::fromJson(storedNow()).array(),
            QJsonArray::fromStringList({ device.portName(), other }));
    }

    void luaCommands()
    {
        Cm11Emulator device;
        Cm11Emulator second;
        X10Engine e({ device.portName(), second.portName() });
        QVERIFY(e.ok);
        const QString port = device.portName();
        QCOMPARE(
            e.lua(QStringLiteral("local l = x10serial.getList() return #l .. ' ' .. l[1] .. ' ' .. l[2]")),
            QStringLiteral("2 %1 %2").arg(port, second.portName()));
        QCOMPARE(e.lua(QStringLiteral(
                     "return x10serial.houseCodes.A .. ' ' .. x10serial.deviceCodes[16] .. ' ' .. "
                     "x10serial.commands.StatusRequest")),
            QStringLiteral("6 12 15"));
        QCOMPARE(e.lua(QStringLiteral("return select(2, x10serial.on('/dev/none', 'A', 1))")),
            QStringLiteral("Could not find requested CM11"));
        QCOMPARE(e.lua(QStringLiteral("return select(2, x10serial.on('', '', 1))")),
            QStringLiteral("Must pass a house code."));
        QCOMPARE(e.lua(QStringLiteral(
                     "qcalls = 0 return x10serial.on('', 'Q', 1, function() qcalls = qcalls + 1 end)")),
            QStringLiteral("false"));

        // Dim a2 by 10 with a callback: called once, with true after the last ready byte.
        QCOMPARE(e.lua(QStringLiteral("dimmed = {} return x10serial.dim('%1', 'a', 2, 10, function(ok) "
                                      "dimmed[#dimmed + 1] = tostring(ok) end)")
                           .arg(port)),
            QStringLiteral("true"));
        QTRY_COMPARE(e.lua(QStringLiteral("return table.concat(dimmed, ',')")), QStringLiteral("true"));
        QCOMPARE(device.packets(), (QList<QByteArray> { bytes({ 0x04, 0x6E }), bytes({ 0x56, 0x64 }) }));

        QCOMPARE(e.lua(QStringLiteral("return x10serial.hail('', 'B', 3)")), QStringLiteral("true"));
        QCOMPARE(e.lua(QStringLiteral("return x10serial.deviceStatus('', 'B', 3)")), QStringLiteral("true"));
        QCOMPARE(
            e.lua(QStringLiteral("return x10serial.sendBinary('', '\\6\\102')")), QStringLiteral("true"));
        QCOMPARE(e.lua(QStringLiteral("return x10serial.allLightsOn('', 'A')")), QStringLiteral("true"));
        QVERIFY(waitPackets(device, 8));
        QCOMPARE(device.packets().mid(2),
            (QList<QByteArray> { bytes({ 0x04, 0xE2 }), bytes({ 0x06, 0xE8 }), bytes({ 0x04, 0xE2 }),
                bytes({ 0x06, 0xEF }), bytes({ 0x06, 0x66 }), bytes({ 0x06, 0x61 }) }));
        QCOMPARE(e.lua(QStringLiteral("return qcalls")), QStringLiteral("0"));
        QVERIFY(second.packets().isEmpty());
    }

    void luaFailureAndLateCompletion()
    {
        Cm11Emulator device;
        device.silent = true;
        // Long enough for the answering exchange below on a busy machine.
        X10Engine e({ device.portName() }, "1000,100,1000");
        QVERIFY(e.ok);
        QCOMPARE(e.completion(QStringLiteral("on('', 'A', 1,"), 10000), QStringLiteral("false"));

        // A completion that arrives after the Lua state was reopened is dropped: the command hangs
        // (no ready byte), the state is reopened, and the hung command's report comes later.
        device.silent = false;
        device.withholdReady = true;
        QCOMPARE(e.lua(QStringLiteral("res = {} return x10serial.on('', 'A', 2, function(ok) res[#res + 1] = "
                                      "tostring(ok) end)")),
            QStringLiteral("true"));
        QVERIFY(waitPackets(device, 2));
        QVERIFY(e.engine().resetLua());
        device.withholdReady = false;
        // Queued behind the hung one: it goes out once the hung command is cleared.
        QCOMPARE(e.lua(QStringLiteral("nextres = {} return x10serial.on('', 'B', 1, function(ok) "
                                      "nextres[#nextres + 1] = tostring(ok) end)")),
            QStringLiteral("true"));
        QTRY_COMPARE_WITH_TIMEOUT(
            e.lua(QStringLiteral("return table.concat(nextres, ',')")), QStringLiteral("true"), 5000);
        QCOMPARE(e.lua(QStringLiteral("return res")), QStringLiteral("nil"));
    }

    void luaRegistrations()
    {
        Cm11Emulator device;
        X10Engine e({ device.portName() });
        QVERIFY(e.ok);
        QCOMPARE(e.lua(QStringLiteral("got = {} "
                                      "local function rec(name) return function(a, ...) "
                                      "  got[#got + 1] = name .. ':' .. table.concat(a, '+') .. ':' .. "
                                      "table.concat({...}, ',') end end "
                                      "a = x10serial.registerForX10Events(rec('one')) "
                                      "b = x10serial.registerForX10Events(function() error('boom') end) "
                                      "c = x10serial.registerForX10Events(rec('three')) "
                                      "d = x10serial.registerForX10Events(42) "
                                      "return a .. ',' .. b .. ',' .. c .. ',' .. d")),
            QStringLiteral("100,101,102,103"));
        device.poll(bytes({ 0x05, 0x06, 0x66, 0x62, 0x64, 0x69 }));
        QTRY_COMPARE(e.lua(QStringLiteral("return table.concat(got, ' ')")),
            QStringLiteral("one:A1:2 three:A1:2 one:A1:4,50 three:A1:4,50"));
        QCOMPARE(e.lua(QStringLiteral("got = {} x10serial.unregisterFromX10Events(100) "
                                      "x10serial.unregisterFromX10Events(999) return #got")),
            QStringLiteral("0"));
        device.poll(bytes({ 0x02, 0x01, 0x66 }));
        QTRY_COMPARE(e.lua(QStringLiteral("return table.concat(got, ' ')")), QStringLiteral("three:A:6"));

        // Closing the state drops the library and the registrations; numbering continues.
        QVERIFY(e.engine().resetLua());
        QCOMPARE(e.lua(QStringLiteral(
                     "got = {} return x10serial.registerForX10Events(function(a, f) got[#got + 1] = "
                     "a[1] .. f end)")),
            QStringLiteral("104"));
        device.poll(bytes({ 0x03, 0x02, 0x66, 0x63 }));
        QTRY_COMPARE(e.lua(QStringLiteral("return table.concat(got, ' ')")), QStringLiteral("A13"));
    }

    void twoHalvesMessages()
    {
        Cm11Emulator device;
        ZandorTest::TestHost host;
        host.backEnd()->saveSettings(X10Id, portsJson({ device.portName() }));
        QSignalSpy relayed(&host, &ZandorTest::TestHost::relayed);
        QVERIFY(host.loadPlugin(pluginPath()));
        auto front = host.frontEnd()->device(X10Id);
        auto back = host.backEnd()->device(X10Id);
        QVERIFY(front && back);
        // The front end asks for the list (1) and the ports (5); the back end answers 2 and 6.
        QTRY_VERIFY(relayed.count() >= 4);
        QList<quint64> ids;
        for (const auto& args : relayed)
            ids << args.at(2).toULongLong();
        QCOMPARE(ids.mid(0, 4), (QList<quint64> { 1, 5, 2, 6 }));

        std::unique_ptr<QWidget> page(front->config(nullptr));
        auto* list = page->findChild<QListWidget*>(QStringLiteral("listWidget"));
        auto* remove = page->findChild<QPushButton*>(QStringLiteral("removeButton"));
        QVERIFY(list && remove);
        QTRY_COMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), device.portName());
        QCOMPARE(list->item(0)->background().color(), QColor(0, 0, 0, 0));
        QVERIFY(!remove->isEnabled());

        // Add through the page's dialog, typing a name that no port offers.
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("ttyMissing"));
        QTimer::singleShot(0, [missing] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->setTextValue(missing);
            dialog->accept();
        });
        page->findChild<QPushButton*>(QStringLiteral("addButton"))->click();
        QTRY_COMPARE(list->count(), 2);
        QCOMPARE(list->item(1)->text(), missing);
        QCOMPARE(list->item(1)->background().color(), QColor(255, 0, 0, 255));
        // The red row says why when hovered; the open one needs no word.
        QVERIFY2(list->item(1)->toolTip().contains(QStringLiteral("the port cannot be opened")),
            qPrintable(list->item(1)->toolTip()));
        QVERIFY(list->item(1)->toolTip().contains(missing));
        QCOMPARE(list->item(0)->toolTip(), QString());
        QCOMPARE(QJsonDocument::fromJson(host.backEnd()->loadSettings(X10Id)).array(),
            QJsonArray::fromStringList({ device.portName(), missing }));
        QCOMPARE(host.backEnd()->loadSettings(X10Id), portsJson({ device.portName(), missing }));

        // A duplicate changes nothing but is answered with the list.
        relayed.clear();
        QMetaObject::invokeMethod(front.data(), "addDevice", Q_ARG(QString, missing));
        QTRY_COMPARE(relayed.count(), 2);
        QCOMPARE(list->count(), 2);

        // Cancelling the dialog emits nothing.
        relayed.clear();
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        page->findChild<QPushButton*>(QStringLiteral("addButton"))->click();
        QVERIFY(!QTest::qWaitFor([&] { return !relayed.isEmpty(); }, 100));

        // Remove the selected one.
        list->setCurrentRow(1);
        QVERIFY(remove->isEnabled());
        remove->click();
        QTRY_COMPARE(list->count(), 1);
        QVERIFY(!remove->isEnabled());
        QCOMPARE(host.backEnd()->loadSettings(X10Id), portsJson({ device.portName() }));

        // Message ids outside 1-6 get no reply.
        relayed.clear();
        emit front->outbound(X10Id, 7, QByteArray());
        emit front->outbound(X10Id, Q_UINT64_C(0x100000001), QByteArray());
        QVERIFY(!QTest::qWaitFor([&] { return relayed.count() > 2; }, 100));

        // An empty list (count 0) empties the mirror.
        QByteArray empty;
        QDataStream(&empty, QIODevice::WriteOnly) << qint32(0);
        QMetaObject::invokeMethod(
            front.data(), "inbound", Q_ARG(quint64, X10Id), Q_ARG(quint64, 2), Q_ARG(QByteArray, empty));
        QCOMPARE(list->count(), 0);
    }

    void actionEditor_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("house");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("houseIndex");
        QTest::addColumn<int>("unitIndex");
        QTest::addColumn<int>("stepValue");
        QTest::addColumn<bool>("unitShown");
        QTest::addColumn<bool>("stepsShown");
        QTest::newRow("dim, lower-case c") << 3 << "c"
                                           << "5"
                                           << "50" << 2 << 4 << 22 << true << true;
        QTest::newRow("on, Z and 0") << 1 << "Z"
                                     << "0"
                                     << "" << 0 << 0 << 0 << true << false;
        QTest::newRow("status, 17") << 5 << ""
                                    << "17"
                                    << "3" << 0 << 0 << 3 << true << true;
        QTest::newRow("all lights off") << 8 << "P"
                                        << "16"
                                        << "" << 15 << 15 << 0 << false << false;
    }

    void actionEditor()
    {
        QFETCH(int, subType);
        QFETCH(QString, house);
        QFETCH(QString, unit);
        QFETCH(QString, steps);
        QFETCH(int, houseIndex);
        QFETCH(int, unitIndex);
        QFETCH(int, stepValue);
        QFETCH(bool, unitShown);
        QFETCH(bool, stepsShown);
        Cm11Emulator device;
        ZandorTest::TestHost host;
        host.backEnd()->saveSettings(X10Id, portsJson({ device.portName() }));
        QVERIFY(host.loadPlugin(pluginPath()));
        auto action = host.frontEnd()->action(X10Id, subType);
        QVERIFY(action);

        auto node = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
        node->setActionType(X10Id);
        node->setActionSubType(subType);
        // initAction takes the first interface once the list has arrived.
        QTRY_VERIFY(([&] {
            Action a;
            action->initAction(&a, nullptr);
            return a.iValue1() == device.portName();
        }()));
        node->action()->setiValue1(QStringLiteral("typed-name"));
        node->action()->setsValue1(house);
        node->action()->setsValue2(unit);
        node->action()->setsValue3(steps);
        std::unique_ptr<QWidget> editor(action->createUI(nullptr, node));
        QVERIFY(editor);
        editor->show();
        auto* selector = editor->findChild<QComboBox*>(QStringLiteral("cm11Selector"));
        auto* houseBox = editor->findChild<QComboBox*>(QStringLiteral("houseCode"));
        auto* unitBox = editor->findChild<QComboBox*>(QStringLiteral("deviceCode"));
        auto* stepBox = editor->findChild<QSpinBox*>(QStringLiteral("stepBox"));
        QVERIFY(selector && houseBox && unitBox && stepBox);
        QCOMPARE(selector->currentText(), QStringLiteral("typed-name"));
        QCOMPARE(selector->count(), 1);
        QCOMPARE(houseBox->currentIndex(), houseIndex);
        QCOMPARE(unitBox->currentIndex(), unitIndex);
        QCOMPARE(stepBox->value(), stepValue);
        QCOMPARE(unitBox->isVisible(), unitShown);
        QCOMPARE(stepBox->isVisible(), stepsShown);
        // Opening wrote nothing.
        QCOMPARE(node->action()->sValue1(), house);
        QCOMPARE(node->action()->sValue2(), unit);

        // A new list keeps the typed name and writes nothing.
        QByteArray list;
        {
            QDataStream out(&list, QIODevice::WriteOnly);
            out << qint32(1) << QStringLiteral("other") << true;
        }
        QMetaObject::invokeMethod(host.frontEnd()->device(X10Id).data(), "inbound", Q_ARG(quint64, X10Id),
            Q_ARG(quint64, 2), Q_ARG(QByteArray, list));
        QCOMPARE(selector->itemText(0), QStringLiteral("other"));
        QCOMPARE(selector->currentText(), QStringLiteral("typed-name"));
        QCOMPARE(node->action()->sValue1(), house);

        // One change writes all four fields as shown.
        stepBox->setValue(stepValue == 7 ? 8 : 7);
        QCOMPARE(node->action()->sValue1(), houseBox->currentText());
        QCOMPARE(node->action()->sValue2(), unitBox->currentText());
        QCOMPARE(node->action()->sValue3(), QString::number(stepBox->value()));
        QCOMPARE(node->action()->iValue1(), QStringLiteral("typed-name"));
    }

    void editorDefaultsAreSent_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<bool>("stored"); // false: a node stored before with no house or unit
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::newRow("new On") << 1 << true
                                << QList<QByteArray> { bytes({ 0x04, 0x66 }), bytes({ 0x06, 0x62 }) };
        QTest::newRow("new Dim") << 3 << true
                                 << QList<QByteArray> { bytes({ 0x04, 0x66 }), bytes({ 0x06, 0x64 }) };
        QTest::newRow("new All lights off") << 8 << true << QList<QByteArray> { bytes({ 0x06, 0x66 }) };
        QTest::newRow("old empty On, applied")
            << 1 << false << QList<QByteArray> { bytes({ 0x04, 0x66 }), bytes({ 0x06, 0x62 }) };
    }

    void editorDefaultsAreSent()
    {
        // A command made with what the editor shows (house A, unit 1) and applied as it stands
        // reaches the interface as A1, byte for byte.
        QFETCH(int, subType);
        QFETCH(bool, stored);
        QFETCH(QList<QByteArray>, packets);
        Cm11Emulator device;
        ZandorTest::TestHost host;
        host.backEnd()->saveSettings(X10Id, portsJson({ device.portName() }));
        QVERIFY(host.loadPlugin(pluginPath()));
        auto front = host.frontEnd()->action(X10Id, subType);
        auto back = host.backEnd()->action(X10Id, subType);
        QVERIFY(front && back);
        auto node = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
        node->setActionType(X10Id);
        node->setActionSubType(subType);
        // The palette makes the node with initAction once the interface list is there.
        QTRY_VERIFY(([&] {
            front->initAction(node->action(), nullptr);
            return node->action()->iValue1() == device.portName();
        }()));
        if (stored) {
            QCOMPARE(node->action()->sValue1(), QStringLiteral("A"));
            QCOMPARE(node->action()->sValue2(), QStringLiteral("1"));
        } else {
            node->action()->setsValue1(QString());
            node->action()->setsValue2(QString());
            node->action()->setsValue3(QString());
        }
        std::unique_ptr<QWidget> editor(front->createUI(nullptr, node));
        QVERIFY(editor);
        QCOMPARE(
            editor->findChild<QComboBox*>(QStringLiteral("houseCode"))->currentText(), QStringLiteral("A"));
        QCOMPARE(
            editor->findChild<QComboBox*>(QStringLiteral("deviceCode"))->currentText(), QStringLiteral("1"));
        // Apply as the action editor does it, without touching a field.
        auto* notifications = dynamic_cast<Nortavex::IActionEditorNotifications*>(editor.get());
        QVERIFY(notifications);
        QVERIFY(notifications->aboutToApply());
        QCOMPARE(node->action()->sValue1(), QStringLiteral("A"));
        QCOMPARE(node->action()->sValue2(), QStringLiteral("1"));

        host.backEnd()->clearRecords();
        QCOMPARE(int(back->triggerCommand(node, EventPtr())), 2);
        QTRY_COMPARE(device.readyCount(), packets.size());
        QCOMPARE(device.packets(), packets);
        for (const auto& entry : host.backEnd()->logs())
            QVERIFY2(entry.level < IZandor6::Error, qPrintable(entry.message));
    }

    void actionNames()
    {
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(pluginPath()));
        const QStringList expected { "CM11/On", "CM11/Off", "CM11/Dim", "CM11/Bright", "CM11/Status",
            "CM11/All units off", "CM11/All lights on", "CM11/All lights off" };
        auto actions = host.backEnd()->device(X10Id)->actions();
        QCOMPARE(actions.size(), 8);
        for (int i = 0; i < 8; ++i) {
            int kind = 0;
            QCOMPARE(actions.at(i)->name(&kind), expected.at(i));
            QCOMPARE(kind, 3);
            QCOMPARE(actions.at(i)->actionType(), 69);
            QCOMPARE(actions.at(i)->actionSubType(), i + 1);
        }
        auto* device = host.backEnd()->device(X10Id).data();
        QCOMPARE(device->name(), QStringLiteral("CM11 Plugin"));
        QVERIFY(device->hasConfig());
    }
};

QTEST_MAIN(TestX10serialPlugin)
#include "tst_x10serialplugin.moc"
