// The X10 serial engine byte for byte against a device on a pseudo-terminal.

#include "cm11emulator.h"
#include "powerfailuretransaction.h"
#include "ptypeer.h"
#include "x10serial.h"

#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(QList<QByteArray>)

namespace
{
// For a peer that answers: the engine's own command time-out, so a busy machine never fails
// an exchange the peer did answer; quick reopens.
X10serialTimings answeringTimings()
{
    X10serialTimings t;
    t.reopenMs = 100;
    return t;
}

// For a peer that stays silent: given up quickly.
X10serialTimings shortTimings()
{
    X10serialTimings t = answeringTimings();
    t.hungMs = 300;
    t.watchdogMs = 300;
    return t;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

quint8 sum(const QByteArray& packet)
{
    quint8 s = 0;
    for (char c : packet)
        s = quint8(s + quint8(c));
    return s;
}

struct Results {
    QList<bool> reports;
    X10serial::Callback callback()
    {
        return [this](bool ok) { reports << ok; };
    }
};
} // namespace

class TestX10serial : public QObject
{
    Q_OBJECT

private:
    // Plays the interface for one packet: checksum, the host's 0x00, ready.
    bool handshake(PtyPeer& peer, const QByteArray& expected)
    {
        const QByteArray got = peer.take(expected.size());
        if (got != expected) {
            qWarning() << "expected" << expected.toHex() << "got" << got.toHex();
            return false;
        }
        peer.write(QByteArray(1, char(sum(expected))));
        if (peer.take(1) != bytes({ 0x00 }))
            return false;
        return peer.write(bytes({ 0x55 }));
    }

    bool openOn(X10serial& engine)
    {
        QSignalSpy opened(&engine, &X10serial::opened);
        engine.open();
        return opened.count() == 1 || opened.wait(2000);
    }

private slots:
    void commands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::newRow("on A1") << "on A 1"
                               << QList<QByteArray> { bytes({ 0x04, 0x66 }), bytes({ 0x06, 0x62 }) };
        QTest::newRow("on a1 lower case")
            << "on a 1" << QList<QByteArray> { bytes({ 0x04, 0x66 }), bytes({ 0x06, 0x62 }) };
        QTest::newRow("off P16") << "off P 16"
                                 << QList<QByteArray> { bytes({ 0x04, 0xCC }), bytes({ 0x06, 0xC3 }) };
        QTest::newRow("dim B3 30 steps sent as 22")
            << "dim B 3 30" << QList<QByteArray> { bytes({ 0x04, 0xE2 }), bytes({ 0xB6, 0xE4 }) };
        QTest::newRow("bright C2 10")
            << "bright C 2 10" << QList<QByteArray> { bytes({ 0x04, 0x2E }), bytes({ 0x56, 0x25 }) };
        QTest::newRow("all lights off A") << "allLightsOff A" << QList<QByteArray> { bytes({ 0x06, 0x66 }) };
        QTest::newRow("all lights on M") << "allLightsOn M" << QList<QByteArray> { bytes({ 0x06, 0x01 }) };
        QTest::newRow("all units off D") << "allUnitsOff D" << QList<QByteArray> { bytes({ 0x06, 0xA0 }) };
        QTest::newRow("hail B3") << "hail B 3"
                                 << QList<QByteArray> { bytes({ 0x04, 0xE2 }), bytes({ 0x06, 0xE8 }) };
        QTest::newRow("status request B3")
            << "deviceStatus B 3" << QList<QByteArray> { bytes({ 0x04, 0xE2 }), bytes({ 0x06, 0xEF }) };
        QTest::newRow("raw packet") << "raw" << QList<QByteArray> { bytes({ 0x06, 0x66 }) };
    }

    void commands()
    {
        QFETCH(QString, command);
        QFETCH(QList<QByteArray>, packets);
        PtyPeer peer;
        X10serial engine(peer.slaveName(), answeringTimings());
        QVERIFY(openOn(engine));
        Results r;
        const QStringList a = command.split(QLatin1Char(' '));
        const char house = a.value(1).isEmpty() ? 0 : a.at(1).at(0).toLatin1();
        const quint8 unit = quint8(a.value(2).toInt());
        const quint8 steps = quint8(a.value(3).toInt());
        bool ok = false;
        if (a.at(0) == QLatin1String("on"))
            ok = engine.on(house, unit, r.callback());
        else if (a.at(0) == QLatin1String("off"))
            ok = engine.off(house, unit, r.callback());
        else if (a.at(0) == QLatin1String("dim"))
            ok = engine.dim(house, unit, steps, r.callback());
        else if (a.at(0) == QLatin1String("bright"))
            ok = engine.bright(house, unit, steps, r.callback());
        else if (a.at(0) == QLatin1String("allLightsOff"))
            ok = engine.allLightsOff(house, r.callback());
        else if (a.at(0) == QLatin1String("allLightsOn"))
            ok = engine.allLightsOn(house, r.callback());
        else if (a.at(0) == QLatin1String("allUnitsOff"))
            ok = engine.allUnitsOff(house, r.callback());
        else if (a.at(0) == QLatin1String("hail"))
            ok = engine.hail(house, unit, r.callback());
        else if (a.at(0) == QLatin1String("deviceStatus"))
            ok = engine.deviceStatus(house, unit, r.callback());
        else
            ok = engine.sendBinary(packets.first(), r.callback());
        QVERIFY(ok);
        QVERIFY(r.reports.isEmpty());
        for (const QByteArray& packet : packets) {
            QVERIFY(r.reports.isEmpty());
            QVERIFY(handshake(peer, packet));
        }
        QTRY_COMPARE(r.reports, QList<bool> { true });
        QVERIFY(!peer.waitForBytes(1, 50));
    }

    void rejectedCommands_data()
    {
        QTest::addColumn<char>("house");
        QTest::addColumn<int>("unit");
        QTest::newRow("house Q") << 'Q' << 1;
        QTest::newRow("unit 17") << 'A' << 17;
        QTest::newRow("unit 255") << 'A' << 0xFF;
        QTest::newRow("house byte 0") << char(0) << 1;
    }

    void rejectedCommands()
    {
        QFETCH(char, house);
        QFETCH(int, unit);
        PtyPeer peer;
        X10serial engine(peer.slaveName(), answeringTimings());
        QVERIFY(openOn(engine));
        Results r;
        QVERIFY(!engine.on(house, quint8(unit), r.callback()));
        QVERIFY(!engine.dim(house, quint8(unit), 3, r.callback()));
        QVERIFY(!peer.waitForBytes(1, 100));
        QVERIFY(r.reports.isEmpty());
    }

    void wrongChecksumResends()
    {
        PtyPeer peer;
        X10serial engine(peer.slaveName(), answeringTimings());
        QVERIFY(openOn(engine));
        Results r;
        QVERIFY(engine.on('A', 1, r.callback()));
        QCOMPARE(peer.take(2), bytes({ 0x04, 0x66 }));
        peer.write(bytes({ 0x00 }));
        QCOMPARE(peer.take(2), bytes({ 0x04, 0x66 }));
        peer.write(bytes({ 0x13 }));
        QCOMPARE(peer.take(2), bytes({ 0x04, 0x66 }));
        // A byte other than ready while waiting for it is ignored.
        peer.write(bytes({ 0x6A }));
        QCOMPARE(peer.take(1), bytes({ 0x00 }));
        peer.write(bytes({ 0x33 }));
        QVERIFY(!peer.waitForBytes(1, 50));
        peer.write(bytes({ 0x55 }));
        QVERIFY(handshake(peer, bytes({ 0x06, 0x62 })));
        QTRY_COMPARE(r.reports, QList<bool> { true });
    }

    void commandsRunOneAtATime()
    {
        PtyPeer peer;
        X10serial engine(peer.slaveName(), answeringTimings());
        QVERIFY(openOn(engine));
        Results first, second;
        QVERIFY(engine.on('A', 1, first.callback()));
        QVERIFY(engine.off('A', 2, second.callback()));
        QVERIFY(handshake(peer, bytes({ 0x04, 0x66 })));
        QCOMPARE(peer.take(2), bytes({ 0x06, 0x62 }));
        peer.write(bytes({ 0x68 }));
        QCOMPARE(peer.take(1), bytes({ 0x00 }));
        // Nothing of the second command before the first one's last ready byte.
        QVERIFY(!peer.waitForBytes(1, 50));
        peer.write(bytes({ 0x55 }));
        QVERIFY(handshake(peer, bytes({ 0x04, 0x6E })));
        QCOMPARE(first.reports, QList<bool> { true });
        QVERIFY(handshake(peer, bytes({ 0x06, 0x63 })));
        QTRY_COMPARE(second.reports, QList<bool> { true });
    }

    void uploads_data()
    {
        QTest::addColumn<QByteArray>("upload");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("A1 On") << bytes({ 0x03, 0x02, 0x66, 0x62 }) << QStringList { "command A1 2" };
        QTest::newRow("A1 On then Dim 50 reusing A1")
            << bytes({ 0x05, 0x06, 0x66, 0x62, 0x64, 0x69 }) << QStringList { "command A1 2", "dim A1 50" };
        QTest::newRow("house-wide All Lights Off")
            << bytes({ 0x02, 0x01, 0x66 }) << QStringList { "command A 6" };
        QTest::newRow("All Units Off for C") << bytes({ 0x02, 0x01, 0x20 }) << QStringList { "command C 0" };
        QTest::newRow("On without address") << bytes({ 0x02, 0x01, 0x62 }) << QStringList { "command  2" };
        QTest::newRow("Bright 100 for A1 A2")
            << bytes({ 0x05, 0x04, 0x66, 0x6E, 0x65, 0xD2 }) << QStringList { "bright A1,A2 100" };
        QTest::newRow("final Dim without level gives 0")
            << bytes({ 0x03, 0x02, 0x66, 0x64 }) << QStringList { "dim A1 0" };
        QTest::newRow("Dim of another house has no address")
            << bytes({ 0x05, 0x06, 0x66, 0x62, 0xE4, 0x69 }) << QStringList { "command A1 2", "dim  50" };
        QTest::newRow("address without function dropped") << bytes({ 0x02, 0x00, 0x66 }) << QStringList {};
        QTest::newRow("ninth data byte is an address")
            << bytes({ 0x0A, 0x00, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x62 }) << QStringList {};
        QTest::newRow("P16 Status Request")
            << bytes({ 0x03, 0x02, 0xCC, 0xCF }) << QStringList { "command P16 15" };
    }

    void uploads()
    {
        QFETCH(QByteArray, upload);
        QFETCH(QStringList, expected);
        PtyPeer peer;
        X10serial engine(peer.slaveName(), answeringTimings());
        QVERIFY(openOn(engine));
        QStringList got;
        connect(&engine, &X10serial::commandReceived, this, [&got](QStringList a, X10Defs::X10Function f) {
            got << QStringLiteral("command %1 %2").arg(a.join(','), QString::number(f));
        });
        connect(&engine, &X10serial::dimReceived, this,
            [&got](QStringList a, int p) { got << QStringLiteral("dim %1 %2").arg(a.join(',')).arg(p); });
        connect(&engine, &X10serial::brightReceived, this,
            [&got](QStringList a, int p) { got << QStringLiteral("bright %1 %2").arg(a.join(',')).arg(p); });
        peer.write(bytes({ 0x5A }));
        QCOMPARE(peer.take(1), bytes({ 0xC3 }));
        // In two reads: nothing is decoded before the last byte is there.
        peer.write(upload.left(upload.size() - 1));
        QVERIFY(!peer.waitForBytes(1, 30));
        QVERIFY(got.isEmpty());
        peer.write(upload.right(1));
        QTRY_COMPARE(got, expected);
        // The exchange is over: a command goes straight out.
        QVERIFY(engine.on('A', 1, nullptr));
        QCOMPARE(peer.take(2), bytes({ 0x04, 0x66 }));
    }

    void garbageOneBytePerStep()
    {
        X10serial engine(QStringLiteral("/nonexistent/tty"), shortTimings());
        engine.appendReceived(bytes({ 0x12, 0x5A }));
        engine.process();
        QCOMPARE(engine.pendingBytes(), 1);
        // The 0x5A opens a poll; with the port closed the answer goes nowhere.
        engine.process();
        QCOMPARE(engine.pendingBytes(), 0);
    }

    void pollInterruptedByOtherByte()
    {
        PtyPeer peer;
        X10serial engine(peer.slaveName(), answeringTimings());
        QVERIFY(openOn(engine));
        QSignalSpy commands(&engine, &X10serial::commandReceived);
        peer.write(bytes({ 0x5A, 0x5A, 0x33 }));
        QVERIFY(!peer.waitForBytes(1, 100));
        // The exchange ended: the engine is idle and sends a new command at once.
        QVERIFY(engine.on('A', 1, nullptr));
        QCOMPARE(peer.take(2), bytes({ 0x04, 0x66 }));
        QCOMPARE(commands.count(), 0);
    }

    void clockPacket_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QByteArray>("packet");
        QTest::newRow("13:07:05 day 300 Tuesday") << QDateTime(QDate(2026, 10, 27), QTime(13, 7, 5))
                                                  << bytes({ 0x9B, 0x05, 0x43, 0x06, 0x2C, 0x82, 0x60 });
        QTest::newRow("00:00:00 day 1 Thursday") << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0))
                                                 << bytes({ 0x9B, 0x00, 0x00, 0x00, 0x01, 0x08, 0x60 });
        QTest::newRow("23:59:59 day 366 Sunday") << QDateTime(QDate(2028, 12, 31), QTime(23, 59, 59))
                                                 << bytes({ 0x9B, 0x3B, 0x77, 0x0B, 0x6E, 0xC0, 0x60 });
    }

    void clockPacket()
    {
        QFETCH(QDateTime, time);
        QFETCH(QByteArray, packet);
        QCOMPARE(PowerFailureTransaction::clockPacket(time).toHex(' '), packet.toHex(' '));
    }

    void powerFailureSetsClock()
    {
        Cm11Emulator device;
        X10serialTimings t = answeringTimings();
        t.now = [] { return QDateTime(QDate(2026, 10, 27), QTime(13, 7, 5)); };
        X10serial engine(device.portName(), t);
        QVERIFY(openOn(engine));
        QSignalSpy clock(&device, &Cm11Emulator::clockReceived);
        QSignalSpy ready(&device, &Cm11Emulator::readySent);
        device.powerFail(3);
        QVERIFY(ready.wait(2000));
        QCOMPARE(
            device.clockPackets(), QList<QByteArray> { bytes({ 0x9B, 0x05, 0x43, 0x06, 0x2C, 0x82, 0x60 }) });
        QCOMPARE(device.transcript(), bytes({ 0x9B, 0x05, 0x43, 0x06, 0x2C, 0x82, 0x60, 0x00 }));
        // Idle again: a command goes out.
        Results r;
        QVERIFY(engine.on('A', 1, r.callback()));
        QTRY_COMPARE(r.reports, QList<bool> { true });
    }

    void silentInterfaceReportsFalse()
    {
        Cm11Emulator device;
        device.silent = true;
        X10serial engine(device.portName(), shortTimings());
        QVERIFY(openOn(engine));
        Results first, second;
        QVERIFY(engine.on('A', 1, first.callback()));
        QVERIFY(engine.off('B', 2, second.callback()));
        QTRY_COMPARE_WITH_TIMEOUT(first.reports, QList<bool> { false }, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(second.reports, QList<bool> { false }, 3000);
        // Each command got its first packet out once, nothing more.
        QCOMPARE(device.packets(), (QList<QByteArray> { bytes({ 0x04, 0x66 }), bytes({ 0x04, 0xEE }) }));
        QCOMPARE(device.transcript(), bytes({ 0x04, 0x66, 0x04, 0xEE }));
    }

    void hungCommandDroppedAtNextData()
    {
        X10serialTimings t = shortTimings();
        t.watchdogMs = 60000; // only incoming data reveals the hang here
        PtyPeer peer;
        X10serial engine(peer.slaveName(), t);
        QVERIFY(openOn(engine));
        Results first;
        QVERIFY(engine.on('A', 1, first.callback()));
        QCOMPARE(peer.take(2), bytes({ 0x04, 0x66 }));
        QElapsedTimer wait;
        wait.start();
        QTRY_VERIFY(wait.elapsed() > t.hungMs + 50);
        QVERIFY(first.reports.isEmpty());
        QSignalSpy commands(&engine, &X10serial::commandReceived);
        // The byte that reveals the hang starts a poll.
        peer.write(bytes({ 0x5A }));
        QCOMPARE(peer.take(1), bytes({ 0xC3 }));
        QTRY_COMPARE(first.reports, QList<bool> { false });
        peer.write(bytes({ 0x03, 0x02, 0x66, 0x62 }));
        QVERIFY(commands.wait(2000));
    }

    void unplugReopensAndSendsQueued()
    {
        Cm11Emulator device;
        X10serial engine(device.portName(), answeringTimings());
        QVERIFY(openOn(engine));
        QSignalSpy closed(&engine, &X10serial::closed);
        QSignalSpy opened(&engine, &X10serial::opened);
        device.unplug();
        QVERIFY(closed.wait(3000));
        QVERIFY(!engine.isOpen());
        Results r;
        QVERIFY(engine.on('C', 5, r.callback()));
        QVERIFY(device.replug());
        QVERIFY(opened.wait(3000));
        QTRY_COMPARE(r.reports, QList<bool> { true });
        QCOMPARE(device.packets(), (QList<QByteArray> { bytes({ 0x04, 0x21 }), bytes({ 0x06, 0x22 }) }));
    }

    void commandReopensAtOnce()
    {
        // The port's absence has grown the reopen delay to a minute; the user plugs the adapter
        // back and gives a command: the port is tried at once, not at the end of the delay.
        Cm11Emulator device;
        device.unplug();
        X10serialTimings t = shortTimings();
        t.hungMs = 5000;
        t.reopenMs = 60000;
        t.longestReopenMs = 60000;
        X10serial engine(device.portName(), t);
        QSignalSpy reach(&engine, &X10serial::reachChanged);
        engine.open();
        QVERIFY(!engine.isOpen());
        QCOMPARE(reach.count(), 1);
        QVERIFY(device.replug());
        Results r;
        QVERIFY(engine.on('A', 1, r.callback()));
        QTRY_COMPARE_WITH_TIMEOUT(r.reports, QList<bool> { true }, 10000);
        QCOMPARE(device.packets(), (QList<QByteArray> { bytes({ 0x04, 0x66 }), bytes({ 0x06, 0x62 }) }));
        QCOMPARE(reach.count(), 2);
        QCOMPARE(reach.at(1).at(0).toBool(), true);
    }

    void unplugFailsWaitingCommands()
    {
        // The adapter goes while one command waits for its ready byte and another waits behind
        // it: both fail within the time-out instead of waiting for the adapter to come back.
        Cm11Emulator device;
        device.withholdReady = true;
        const X10serialTimings t = shortTimings();
        X10serial engine(device.portName(), t);
        QVERIFY(openOn(engine));
        Results first, second;
        QVERIFY(engine.on('A', 1, first.callback()));
        QVERIFY(engine.off('B', 2, second.callback()));
        QTRY_COMPARE(device.packets().size(), 1);
        QSignalSpy closed(&engine, &X10serial::closed);
        device.unplug();
        QVERIFY(closed.wait(3000));
        QTRY_COMPARE_WITH_TIMEOUT(first.reports, QList<bool> { false }, 3 * t.hungMs);
        QTRY_COMPARE_WITH_TIMEOUT(second.reports, QList<bool> { false }, 3 * t.hungMs);
        QCOMPARE(device.packets().size(), 1);
    }

    void missingPortFailsCommandsInTime()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("ttyNone"));
        // Long enough for the answered exchange at the end on a busy machine.
        X10serialTimings t = shortTimings();
        t.hungMs = t.watchdogMs = 1000;
        X10serial engine(name, t);
        QSignalSpy opened(&engine, &X10serial::opened);
        QSignalSpy reach(&engine, &X10serial::reachChanged);
        engine.open();
        QCOMPARE(reach.count(), 1);
        QCOMPARE(reach.at(0).at(0).toBool(), false);
        QVERIFY2(reach.at(0).at(1).toString().startsWith(
                     QStringLiteral("X10serial::open / %1: the port cannot be opened").arg(name)),
            qPrintable(reach.at(0).at(1).toString()));
        // A command never waits longer than one command time-out for a port that is not there,
        // and its failure is posted, not given inside the call.
        Results first, second;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(engine.on('A', 1, first.callback()));
        QVERIFY(first.reports.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(first.reports, QList<bool> { false }, 3 * t.hungMs);
        QVERIFY(clock.elapsed() >= t.hungMs);
        QVERIFY(engine.off('B', 2, second.callback()));
        QTRY_COMPARE_WITH_TIMEOUT(second.reports, QList<bool> { false }, 3 * t.hungMs);
        // Several attempts later the failure has still been told once.
        QCOMPARE(opened.count(), 0);
        QCOMPARE(reach.count(), 1);

        // The port appears under that name: an attempt opens it, the recovery is told once, and
        // a new command goes out; the failed ones do not.
        PtyPeer peer;
        QVERIFY(QFile::link(peer.slaveName(), name));
        QVERIFY(opened.wait(5000));
        QCOMPARE(reach.count(), 2);
        QCOMPARE(reach.at(1).at(0).toBool(), true);
        Results third;
        QVERIFY(engine.on('A', 1, third.callback()));
        QVERIFY(handshake(peer, bytes({ 0x04, 0x66 })));
        QVERIFY(handshake(peer, bytes({ 0x06, 0x62 })));
        QTRY_COMPARE(third.reports, QList<bool> { true });
        QCOMPARE(reach.count(), 2);
    }

    void silentInterfaceToldOnce()
    {
        Cm11Emulator device;
        device.silent = true;
        // Long enough for the answered exchange at the end on a busy machine.
        X10serialTimings t = shortTimings();
        t.hungMs = t.watchdogMs = 1000;
        X10serial engine(device.portName(), t);
        QSignalSpy reach(&engine, &X10serial::reachChanged);
        QVERIFY(openOn(engine));
        QCOMPARE(reach.count(), 0);
        Results first, second, third;
        QVERIFY(engine.on('A', 1, first.callback()));
        QVERIFY(engine.off('B', 2, second.callback()));
        QTRY_COMPARE_WITH_TIMEOUT(second.reports, QList<bool> { false }, 10000);
        QCOMPARE(first.reports, QList<bool> { false });
        QCOMPARE(reach.count(), 1);
        QCOMPARE(reach.at(0).at(0).toBool(), false);
        QCOMPARE(reach.at(0).at(1).toString(),
            QStringLiteral("X10serial::checkQueue / %1: no answer from the interface.")
                .arg(device.portName()));
        // The interface answers again: told once, and commands succeed.
        device.silent = false;
        QVERIFY(engine.on('C', 3, third.callback()));
        QTRY_COMPARE_WITH_TIMEOUT(third.reports, QList<bool> { true }, 10000);
        QCOMPARE(reach.count(), 2);
        QCOMPARE(reach.at(1).at(0).toBool(), true);
    }
};

QTEST_GUILESS_MAIN(TestX10serial)
#include "tst_x10serial.moc"
