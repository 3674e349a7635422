// Plug-in messages as an attack on each half of the program. A logged-in peer sends every device
// the program's own in-process back end runs each message id, with element counts at the limits
// (0, 2^31 - 1, 2^32 - 1) behind the leading values the devices' messages start with: no message
// may end the back end; after each device's sweep a new front end logs in, and a key-value value
// sent just before the sweep is in the store after SIGTERM. And a back end sends the same to the
// program as a front end of its own: it keeps running and answering.
#include "programprocess.h"
#include "shared/backend.h"
#include "shared/engine.h"
#include "shared/engineserver.h"
#include "shared/framereader.h"
#include "shared/kvstore.h"
#include "shared/messagecodec.h"
#include "shared/metatypes.h"
#include "shared/plugindevice.h"
#include "shared/pluginmanager.h"
#include "shared/settings.h"
#include "shared/wireprotocol.h"
#include "tcprelay.h"
#include "zandor/izandordevice.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using namespace Nortavex;
using ZandorTest::Program;
using Peer = ZandorTest::ProgramPeer;

namespace
{

constexpr int RunLimitMs = 1000;

// What the devices' messages begin with before their first text or container: nothing, a kind
// or a number, a component id, a name, a flag.
QList<QByteArray> leadingValues()
{
    QList<QByteArray> prefixes { QByteArray() };
    auto record = [](auto write) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        write(out);
        return bytes;
    };
    for (qint32 kind = 0; kind < 5; ++kind)
        prefixes << record([kind](QDataStream& out) { out << kind; });
    prefixes << record([](QDataStream& out) { out << quint64(0); });
    prefixes << record([](QDataStream& out) { out << QStringLiteral("cap"); });
    prefixes << record([](QDataStream& out) { out << true; });
    return prefixes;
}

// Every message id one device is sent, and the messages for each: an empty one, and each leading
// value followed by a count at a limit and four bytes.
QList<quint64> messageIds()
{
    QList<quint64> ids;
    for (quint64 id = 0; id <= 64; ++id)
        ids << id;
    ids << 0xffu << 0xffffu << 0xffffffffu << 0x100000000ull << ~0ull;
    return ids;
}

QList<QByteArray> messages()
{
    QList<QByteArray> all { QByteArray() };
    for (const QByteArray& prefix : leadingValues()) {
        for (quint32 count : { 0u, 0x7fffffffu, 0xffffffffu }) {
            QByteArray message = prefix;
            QDataStream out(&message, QIODevice::WriteOnly | QIODevice::Append);
            out << count;
            out.writeRawData("abcd", 4);
            all << message;
        }
    }
    return all;
}

QByteArray sweep(quint64 device)
{
    QByteArray frames;
    for (quint64 id : messageIds())
        for (const QByteArray& message : messages())
            frames += Peer::request(
                QStringLiteral("plugin."), QStringLiteral("outbound"), packArgs(device, id, message));
    return frames;
}

// The devices the back end runs, from its answer to requestDevices.
QList<quint64> enabledDevices(Peer& peer)
{
    peer.socket.write(Peer::frame(QStringLiteral("plugin."), QStringLiteral("requestDevices"), QByteArray(),
        QStringLiteral("{sweep}")));
    if (!QTest::qWaitFor(
            [&] { return peer.count(QStringLiteral("devices"), QStringLiteral("{sweep}")) > 0; }, 30000))
        return {};
    for (const Wire::Decoded& frame : qAsConst(peer.frames)) {
        QList<PluginDevicePtr> devices;
        if (frame.text2 != QLatin1String("devices") || !unpackArgs(frame.bytes, devices))
            continue;
        QList<quint64> ids;
        for (const PluginDevicePtr& device : qAsConst(devices))
            if (device && device->enabled())
                ids << quint64(device->id());
        return ids;
    }
    return {};
}

// Asks for the settings and waits for the answer: every frame sent before has been handled.
bool settingsRoundTrip(Peer& peer, int timeoutMs)
{
    const int before = peer.count(QStringLiteral("settings"), QStringLiteral("{sync}"));
    peer.socket.write(Peer::frame(
        QStringLiteral("core."), QStringLiteral("settings"), QByteArray(), QStringLiteral("{sync}")));
    return QTest::qWaitFor(
               [&] {
                   return peer.count(QStringLiteral("settings"), QStringLiteral("{sync}")) > before
                       || !peer.isOpen();
               },
               timeoutMs)
        && peer.isOpen();
}

// The window-actions condition device: the back end's half asks every front end's half for its
// session (Ping) and each answers (Pong) in order after everything it was sent before.
constexpr quint64 WindowConditions = 193;
constexpr qint32 Ping = 2;
constexpr qint32 Pong = 3;

// Counts the answers to pings among what a front end sent, as it crossed the wire.
struct Pongs {
    const TcpRelay& relay;
    FrameReader reader { Wire::MaxFrameSize };
    int seen = 0; // bytes of the relay's copy taken
    int count = 0;
    int operator()()
    {
        const QByteArray sent = relay.toServer();
        reader.append(sent.mid(seen));
        seen = sent.size();
        QByteArray payload;
        while (reader.next(payload)) {
            const Wire::Decoded frame = Wire::decode(payload);
            quint64 device = 0, id = 0;
            QByteArray message;
            if (frame.ok && frame.text2 == QLatin1String("outbound")
                && unpackArgs(frame.bytes, device, id, message) && device == WindowConditions && id == 1) {
                QDataStream in(message);
                qint32 kind = -1;
                in >> kind;
                count += kind == Pong ? 1 : 0;
            }
        }
        return count;
    }
};

} // namespace

class tst_PluginMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFile::exists(QStringLiteral(ZANDOR6_PROGRAM))); }

    void noMessageEndsTheBackEnd()
    {
        Program program;
        QVERIFY(program.start(RunLimitMs));
        Peer attacker;
        QTRY_VERIFY_WITH_TIMEOUT(attacker.open(program.port), 60000);
        QCOMPARE(attacker.login(20000), int(Wire::Welcome));
        const QList<quint64> devices = enabledDevices(attacker);
        QVERIFY2(devices.size() >= 10, program.output.right(3000).constData());
        attacker.socket.write(attacker.request(QStringLiteral("kv."), QStringLiteral("setValue"),
            packArgs(QStringLiteral("sent before"), QStringLiteral("kept"))));

        qint64 longestLogin = 0;
        for (quint64 device : devices) {
            attacker.socket.write(sweep(device));
            QVERIFY2(settingsRoundTrip(attacker, 120000),
                qPrintable(QStringLiteral("device %1: %2")
                               .arg(device)
                               .arg(QString::fromLocal8Bit(program.output.right(3000)))));
            QVERIFY2(program.process.state() == QProcess::Running, program.output.right(3000).constData());
            QElapsedTimer clock;
            clock.start();
            Peer newcomer;
            QVERIFY(newcomer.open(program.port));
            QCOMPARE(newcomer.login(RunLimitMs + 1000 + 2000), int(Wire::Welcome));
            longestLogin = qMax(longestLogin, clock.elapsed());
        }
        qInfo().noquote() << QStringLiteral("%1 devices swept; the longest wait for a new login was %2 ms")
                                 .arg(devices.size())
                                 .arg(longestLogin);
        // No decoder threw: the boundary's catch is the last resort, not the way messages end.
        QVERIFY2(!program.output.contains("failed and was dropped"), program.output.right(3000).constData());

        QCOMPARE(::kill(pid_t(program.process.processId()), SIGTERM), 0);
        QVERIFY2(program.process.waitForFinished(30000), program.output.right(3000).constData());
        QFile store(QDir(program.dataDir()).filePath(KVStore::fileName()));
        QVERIFY2(store.open(QIODevice::ReadOnly), program.output.right(3000).constData());
        QCOMPARE(
            QJsonDocument::fromJson(store.readAll()).object().value(QStringLiteral("sent before")).toString(),
            QStringLiteral("kept"));
    }

    void noMessageEndsTheFrontEnd()
    {
        // A back end in this process with every plug-in of the build, all enabled at its first start.
        QTemporaryDir home;
        for (const char* dir : { "runtime", "data", "config", "app/plugins", "backend" })
            QVERIFY(QDir().mkpath(home.filePath(QLatin1String(dir))));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The plug-ins of this process keep their files in the test's home too.
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        const QDir built(QStringLiteral(ZANDOR_PLUGIN_DIR));
        for (const QString& file : built.entryList(QDir::Files))
            QVERIFY(QFile::link(built.filePath(file), home.filePath(QStringLiteral("app/plugins/")) + file));
        registerMetaTypes();
        Settings settings(home.filePath(QStringLiteral("app")), home.filePath(QStringLiteral("backend")),
            QStringLiteral("testhost"), QStringLiteral("tester"), true);
        settings.setZandorComPassword(ZandorTest::ProgramPassword);
        settings.setZandorComPort(0);
        Backend backend(settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        PluginManager* plugins = backend.engine()->pluginManager();
        QList<quint64> devices;
        for (const QSharedPointer<IZandorDevice>& device : plugins->devices())
            if (plugins->device(device->id(), true))
                devices << device->id();
        QVERIFY(devices.size() >= 10);
        QVERIFY(devices.contains(WindowConditions));

        // The program as a front end of that back end, through a relay that keeps what it sends.
        TcpRelay relay(port);
        QTemporaryDir frontHome;
        for (const char* dir : { "runtime", "data", "config" })
            QVERIFY(QDir().mkpath(frontHome.filePath(QLatin1String(dir))));
        QFile::setPermissions(frontHome.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess program;
        QByteArray output;
        program.setProcessEnvironment(ZandorTest::programEnvironment(frontHome));
        program.setProcessChannelMode(QProcess::MergedChannels);
        connect(&program, &QProcess::readyRead, this, [&] { output += program.readAll(); });
        program.start(QStringLiteral(ZANDOR6_PROGRAM),
            { QStringLiteral("--host=127.0.0.1"), QStringLiteral("--port=%1").arg(relay.port()),
                QStringLiteral("--password=") + ZandorTest::ProgramPassword });
        QVERIFY(program.waitForStarted(10000));
        auto end = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(10000);
            }
        });
        // Its half of the condition device answers a ping once its devices are running.
        Pongs pongs { relay };
        auto ping = [&] {
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << Ping;
            emit plugins->outbound(WindowConditions, 1, bytes);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            backend.server()->authenticatedCount() == 1 || program.state() == QProcess::NotRunning,
            output.right(3000).constData(), 60000);
        // One ping waits for its answer before the next goes: pings the front end gets before its
        // device runs go unanswered, and an answer that comes late must not stand for a later ping.
        auto answered = [&] {
            const int before = pongs();
            ping();
            return QTest::qWaitFor(
                       [&] { return pongs() > before || program.state() == QProcess::NotRunning; }, 2000)
                && program.state() == QProcess::Running;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            answered() || program.state() == QProcess::NotRunning, output.right(3000).constData(), 60000);
        QVERIFY2(program.state() == QProcess::Running, output.right(3000).constData());

        for (quint64 device : qAsConst(devices)) {
            for (quint64 id : messageIds())
                for (const QByteArray& message : messages())
                    emit plugins->outbound(device, id, message);
            // Everything before a ping was handled once its answer comes (twice over: the back
            // end's own half pings every 30 s as well).
            for (int round = 0; round < 2; ++round) {
                const int before = pongs();
                ping();
                QTRY_VERIFY2_WITH_TIMEOUT(pongs() > before || program.state() == QProcess::NotRunning,
                    qPrintable(QStringLiteral("device %1: %2")
                                   .arg(device)
                                   .arg(QString::fromLocal8Bit(output.right(3000)))),
                    120000);
            }
            QVERIFY2(program.state() == QProcess::Running,
                qPrintable(QStringLiteral("device %1: %2")
                               .arg(device)
                               .arg(QString::fromLocal8Bit(output.right(3000)))));
        }
        QVERIFY2(!output.contains("failed and was dropped"), output.right(3000).constData());
        QCOMPARE(backend.server()->authenticatedCount(), 1);
        qInfo().noquote() << QStringLiteral("%1 devices swept in the front end").arg(devices.size());

        // A clean end: the front-end halves stop without a fault.
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY2(program.waitForFinished(60000), output.right(3000).constData());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
            output.right(3000).constData());
    }
};

QTEST_MAIN(tst_PluginMessages)
#include "tst_pluginmessages.moc"
