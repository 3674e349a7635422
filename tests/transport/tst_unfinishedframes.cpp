// Logged-in peers that trickle an unfinished 60 MiB frame each, against the program's own
// in-process back end over raw sockets: they fill every slot for front ends, yet the owner's new
// front end (this computer, the same user) logs in every time; a frame that does not keep its pace
// ends its connection after the bound, while a large frame sent at once is taken; and a value sent
// before the attack is in the store after SIGTERM.
#include "programprocess.h"
#include "shared/kvstore.h"
#include "shared/messagecodec.h"
#include "shared/wireprotocol.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <memory>

#include <csignal>

using namespace Nortavex;
using ZandorTest::Program;
using Peer = ZandorTest::ProgramPeer;

namespace
{

constexpr int RunLimitMs = 1000;
constexpr int MaxClients = 30;
constexpr quint32 AnnouncedFrame = 60 * 1024 * 1024;

QByteArray lengthPrefix(quint32 length)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(length, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

int openCount(const std::vector<std::unique_ptr<Peer>>& peers)
{
    return int(std::count_if(
        peers.begin(), peers.end(), [](const std::unique_ptr<Peer>& p) { return p->isOpen(); }));
}

} // namespace

class tst_UnfinishedFrames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFile::exists(QStringLiteral(ZANDOR6_PROGRAM))); }

    void ownerLogsInWhileFramesTrickle_data()
    {
        QTest::addColumn<int>("graceMs");
        QTest::addColumn<int>("kibPerSecond");
        QTest::addColumn<int>("trickling"); // peers that trickle, beside one good front end
        QTest::addColumn<bool>("dropped"); // whether the pace ends the tricklers during the test
        // Every slot taken, the owner's reserve too: each of the owner's logins must make room.
        QTest::newRow("shipped pace, every slot trickling") << 30000 << 256 << MaxClients + 4 - 1 << false;
        // A 60 MiB frame must arrive within about 2 s: the tricklers go by themselves.
        QTest::newRow("a short bound") << 1000 << 64 * 1024 << MaxClients - 1 << true;
    }

    void ownerLogsInWhileFramesTrickle()
    {
        QFETCH(int, graceMs);
        QFETCH(int, kibPerSecond);
        QFETCH(int, trickling);
        QFETCH(bool, dropped);
        Program program;
        program.settings.insert(QStringLiteral("zandorComMaxClients"), MaxClients);
        program.settings.insert(QStringLiteral("zandorComFrameGraceMs"), graceMs);
        program.settings.insert(QStringLiteral("zandorComMinFrameKiBPerSecond"), kibPerSecond);
        QVERIFY(program.start(RunLimitMs));
        Peer good;
        QTRY_VERIFY_WITH_TIMEOUT(good.open(program.port), 60000);
        QCOMPARE(good.login(20000), int(Wire::Welcome));
        good.socket.write(good.request(QStringLiteral("kv."), QStringLiteral("setValue"),
            packArgs(QStringLiteral("sent before"), QStringLiteral("kept"))));
        good.socket.write(Peer::frame(
            QStringLiteral("core."), QStringLiteral("settings"), QByteArray(), QStringLiteral("{sync}")));
        QTRY_VERIFY2_WITH_TIMEOUT(good.count(QStringLiteral("settings"), QStringLiteral("{sync}")) == 1,
            program.output.right(3000).constData(), 30000);

        // They log in, one at a time (the pre-login slots from one place are few), and start a
        // frame they never finish: a few bytes every 100 ms.
        std::vector<std::unique_ptr<Peer>> tricklers;
        for (int i = 0; i < trickling; ++i) {
            tricklers.emplace_back(new Peer);
            Peer& peer = *tricklers.back();
            QVERIFY(peer.open(program.port));
            QVERIFY2(peer.login(20000) == int(Wire::Welcome), program.output.right(3000).constData());
            peer.socket.write(lengthPrefix(AnnouncedFrame) + QByteArray(16, 'x'));
        }
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, this, [&tricklers] {
            for (const std::unique_ptr<Peer>& peer : tricklers)
                if (peer->isOpen())
                    peer->socket.write(QByteArray(16, 'x'));
        });
        trickle.start(100);

        // The owner's new front end, 40 times: each logs in, and closes again.
        qint64 longest = 0;
        for (int attempt = 0; attempt < 40; ++attempt) {
            QElapsedTimer clock;
            clock.start();
            Peer owner;
            QVERIFY(owner.open(program.port));
            QVERIFY2(owner.login(RunLimitMs + 1000 + 2000) == int(Wire::Welcome),
                qPrintable(QStringLiteral("attempt %1: %2")
                               .arg(attempt)
                               .arg(QString::fromLocal8Bit(program.output.right(3000).constData()))));
            longest = qMax(longest, clock.elapsed());
            owner.socket.close();
        }
        qInfo().noquote() << QStringLiteral(
            "%1 peers trickling: the longest wait for the owner's login was %2 ms")
                                 .arg(trickling)
                                 .arg(longest);

        // Each closing says why, in the back end's log.
        QVERIFY2(program.output.contains(dropped ? "frame does not arrive at a reasonable pace"
                                                 : "closed for the owner's front end"),
            program.output.right(3000).constData());
        if (dropped) {
            // All go within the bound (about 2 s for their frame), however long they keep trickling.
            QTRY_VERIFY2_WITH_TIMEOUT(
                openCount(tricklers) == 0, program.output.right(3000).constData(), 30000);
        } else {
            // The shipped pace gives a 60 MiB frame minutes: only those closed for the owner went.
            QVERIFY2(openCount(tricklers) >= trickling - 40, program.output.right(3000).constData());
            QVERIFY2(openCount(tricklers) < trickling, program.output.right(3000).constData());
        }
        trickle.stop();
        // The good front end, which finished its frames, was never closed for anyone.
        QVERIFY2(good.isOpen(), program.output.right(3000).constData());

        // A large frame sent at once is taken under either pace: a value of a million characters.
        Peer writer;
        QVERIFY(writer.open(program.port));
        QVERIFY2(writer.login(RunLimitMs + 1000 + 2000) == int(Wire::Welcome),
            program.output.right(3000).constData());
        const QString large(KVStore::DefaultMaxValueLength, QLatin1Char('v'));
        writer.socket.write(writer.request(
            QStringLiteral("kv."), QStringLiteral("setValue"), packArgs(QStringLiteral("large"), large)));
        writer.socket.write(Peer::frame(
            QStringLiteral("core."), QStringLiteral("settings"), QByteArray(), QStringLiteral("{sync}")));
        QTRY_VERIFY2_WITH_TIMEOUT(writer.count(QStringLiteral("settings"), QStringLiteral("{sync}")) == 1,
            program.output.right(3000).constData(), 30000);
        QVERIFY(writer.isOpen());

        QVERIFY2(program.process.state() == QProcess::Running, program.output.right(3000).constData());
        QCOMPARE(::kill(pid_t(program.process.processId()), SIGTERM), 0);
        QVERIFY2(program.process.waitForFinished(30000), program.output.right(3000).constData());
        QFile store(QDir(program.dataDir()).filePath(KVStore::fileName()));
        QVERIFY2(store.open(QIODevice::ReadOnly), program.output.right(3000).constData());
        const QJsonObject values = QJsonDocument::fromJson(store.readAll()).object();
        QCOMPARE(values.value(QStringLiteral("sent before")).toString(), QStringLiteral("kept"));
        QCOMPARE(values.value(QStringLiteral("large")).toString(), large);
    }
};

QTEST_GUILESS_MAIN(tst_UnfinishedFrames)
#include "tst_unfinishedframes.moc"
