// Plug-in messages as an attack on the program's own in-process back end: a logged-in peer sends
// every device the engine runs each message id, with element counts at the limits (0, 2^31 - 1,
// 2^32 - 1) behind the leading values the devices' messages start with. No message may end the
// back end: after each device's sweep a new front end logs in, and a key-value value sent just
// before the sweep is in the store after SIGTERM.
#include "programprocess.h"
#include "shared/kvstore.h"
#include "shared/messagecodec.h"
#include "shared/plugindevice.h"
#include "shared/wireprotocol.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>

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

// Every message one device is sent: each id with an empty message, and with each leading value
// followed by a count at a limit and four bytes.
QByteArray sweep(quint64 device)
{
    QList<quint64> ids;
    for (quint64 id = 0; id <= 64; ++id)
        ids << id;
    ids << 0xffu << 0xffffu << 0xffffffffu << 0x100000000ull << ~0ull;
    QByteArray frames;
    for (quint64 id : qAsConst(ids)) {
        frames += Peer::request(
            QStringLiteral("plugin."), QStringLiteral("outbound"), packArgs(device, id, QByteArray()));
        for (const QByteArray& prefix : leadingValues()) {
            for (quint32 count : { 0u, 0x7fffffffu, 0xffffffffu }) {
                QByteArray message = prefix;
                QDataStream out(&message, QIODevice::WriteOnly | QIODevice::Append);
                out << count;
                out.writeRawData("abcd", 4);
                frames += Peer::request(
                    QStringLiteral("plugin."), QStringLiteral("outbound"), packArgs(device, id, message));
            }
        }
    }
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
};

QTEST_GUILESS_MAIN(tst_PluginMessages)
#include "tst_pluginmessages.moc"
