#include "fakehidapi.h"
#include "meshlink/stacktimings.h"
#include "meshlink/transports/controlthink.h"

#include <QSignalSpy>
#include <QtTest>

using Meshlink::ControlThink;
using std::chrono::milliseconds;

namespace
{

QByteArray dataReport(const QByteArray& data, int declared = -1)
{
    QByteArray report(64, '\0');
    report[0] = 0x05;
    report[1] = char(declared < 0 ? data.size() : declared);
    report.replace(2, data.size(), data);
    return report.left(64);
}

} // namespace

class TstControlThink : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void openSendsTheGreeting();
    void openWithoutStick();
    void openTwice();
    void sendChunks_data();
    void sendChunks();
    void receive_data();
    void receive();
    void failedWriteCloses();
    void readErrorCloses();
    void availableSticks();
    void pollCadence();
};

void TstControlThink::init()
{
    FakeHid::reset();
    Meshlink::StackTimings::current() = Meshlink::StackTimings();
}

void TstControlThink::openSendsTheGreeting()
{
    FakeHid::attach(QStringLiteral("A1"));
    ControlThink stick(nullptr);
    QSignalSpy connected(&stick, &ControlThink::connected);
    QVERIFY(!stick.isConnected());
    QVERIFY(stick.open());
    QVERIFY(stick.isConnected());
    QCOMPARE(connected.count(), 1);
    QCOMPARE(FakeHid::sentReports(), QList<QByteArray> { QByteArray::fromHex("03020104") });
    QVERIFY(stick.close());
    QVERIFY(!stick.isConnected());
    QCOMPARE(FakeHid::openDevices(), 0);
}

void TstControlThink::openWithoutStick()
{
    ControlThink stick(nullptr);
    QSignalSpy connected(&stick, &ControlThink::connected);
    QVERIFY(!stick.open());
    QCOMPARE(connected.count(), 0);
    QVERIFY(!stick.send(QByteArray::fromHex("01030015e9")));
}

void TstControlThink::openTwice()
{
    FakeHid::attach(QStringLiteral("A1"));
    QStringList events; // outlives the stick, whose destructor still reports
    ControlThink stick(nullptr);
    connect(&stick, &ControlThink::connected, [&]() { events << QStringLiteral("connected"); });
    connect(&stick, &ControlThink::disconnected, [&]() { events << QStringLiteral("disconnected"); });
    QVERIFY(stick.open());
    QVERIFY(stick.open());
    QCOMPARE(events, (QStringList { "connected", "disconnected", "connected" }));
    QCOMPARE(FakeHid::openDevices(), 1);
}

void TstControlThink::sendChunks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("chunks");
    QTest::newRow("130 bytes") << 130 << QList<int> { 62, 62, 6 };
    QTest::newRow("62 bytes") << 62 << QList<int> { 62 };
    QTest::newRow("5 bytes") << 5 << QList<int> { 5 };
    QTest::newRow("empty") << 0 << QList<int> {};
}

void TstControlThink::sendChunks()
{
    QFETCH(int, size);
    QFETCH(QList<int>, chunks);
    FakeHid::attach(QStringLiteral("A1"));
    ControlThink stick(nullptr);
    QVERIFY(stick.open());
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char(i));
    QVERIFY(stick.send(bytes));
    const QList<QByteArray> reports = FakeHid::sentReports().mid(1);
    QCOMPARE(reports.size(), chunks.size());
    int offset = 0;
    for (int i = 0; i < chunks.size(); ++i) {
        const QByteArray& r = reports.at(i);
        QCOMPARE(r.size(), 64);
        QCOMPARE(quint8(r.at(0)), quint8(0x04));
        QCOMPARE(int(quint8(r.at(1))), chunks.at(i));
        QCOMPARE(r.mid(2, chunks.at(i)), bytes.mid(offset, chunks.at(i)));
        QCOMPARE(r.mid(2 + chunks.at(i)), QByteArray(62 - chunks.at(i), '\0'));
        offset += chunks.at(i);
    }
}

void TstControlThink::receive_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("three bytes") << dataReport(QByteArray::fromHex("06010301"))
                                 << QByteArray::fromHex("06010301");
    QTest::newRow("62 bytes") << dataReport(QByteArray(62, char(0x11))) << QByteArray(62, char(0x11));
    QTest::newRow("n = 0 is no data") << dataReport(QByteArray::fromHex("0601"), 0) << QByteArray();
    QTest::newRow("n = 63 is no data") << dataReport(QByteArray::fromHex("0601"), 63) << QByteArray();
    QTest::newRow("other report id") << QByteArray::fromHex("0403060103") << QByteArray();
}

void TstControlThink::receive()
{
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, data);
    FakeHid::attach(QStringLiteral("A1"));
    ControlThink stick(nullptr);
    QSignalSpy received(&stick, &ControlThink::receive);
    FakeHid::queueRead(report);
    QVERIFY(stick.open());
    // Wait until the poller has read the report and polled again.
    QTRY_VERIFY(FakeHid::polls().size() >= 2);
    if (data.isEmpty()) {
        QCOMPARE(received.count(), 0);
        return;
    }
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toByteArray(), data);
}

void TstControlThink::failedWriteCloses()
{
    FakeHid::attach(QStringLiteral("A1"));
    ControlThink stick(nullptr);
    QSignalSpy disconnected(&stick, &ControlThink::disconnected);
    QSignalSpy lost(&stick, &ControlThink::lost);
    QVERIFY(stick.open());
    FakeHid::failNextWrite();
    QVERIFY(!stick.send(QByteArray(130, char(1))));
    QVERIFY(!stick.isConnected());
    QCOMPARE(disconnected.count(), 1);
    // Told as a loss, so that the stick is looked for again.
    QCOMPARE(lost.count(), 1);
    QVERIFY(!lost.at(0).at(0).toString().isEmpty());
    QCOMPARE(FakeHid::sentReports().size(), 1); // only the greeting: no chunk after the failed one
    QCOMPARE(FakeHid::openDevices(), 0);
}

void TstControlThink::readErrorCloses()
{
    FakeHid::attach(QStringLiteral("A1"));
    ControlThink stick(nullptr);
    QSignalSpy disconnected(&stick, &ControlThink::disconnected);
    QSignalSpy lost(&stick, &ControlThink::lost);
    QVERIFY(stick.open());
    FakeHid::failReads(true);
    QVERIFY(disconnected.wait(2000));
    QVERIFY(!stick.isConnected());
    QTRY_COMPARE(lost.count(), 1);
    QCOMPARE(FakeHid::openDevices(), 0);
}

void TstControlThink::availableSticks()
{
    QCOMPARE(ControlThink::availableSticks(), QStringList());
    FakeHid::attach(QStringLiteral("A1"));
    FakeHid::attach(QStringLiteral("B2"));
    QCOMPARE(ControlThink::availableSticks(), (QStringList { "A1", "B2" }));
}

void TstControlThink::pollCadence()
{
    FakeHid::attach(QStringLiteral("A1"));
    ControlThink stick(nullptr);
    QVERIFY(stick.open());
    // Let the stick settle into idle polling, then send: the poller wakes and reads fast.
    QTRY_VERIFY(FakeHid::polls().size() >= 13);
    const int before = FakeHid::polls().size();
    QVERIFY(stick.send(QByteArray::fromHex("01030015e9")));
    QTRY_VERIFY_WITH_TIMEOUT(FakeHid::polls().size() >= before + 14, 5000);
    const auto polls = FakeHid::polls();
    auto gap = [&](int i) {
        return std::chrono::duration_cast<milliseconds>(polls.at(i) - polls.at(i - 1)).count();
    };
    // Idle: 100 ms apart (never early).
    for (int i = 2; i < before - 1; ++i)
        QVERIFY2(gap(i) >= 95, qPrintable(QString::number(gap(i))));
    // After the wake-up: ten fast cycles, then idle again.
    qint64 fastTotal = 0;
    for (int i = before + 1; i <= before + 10; ++i)
        fastTotal += gap(i);
    QVERIFY2(fastTotal < 10 * 60, qPrintable(QString::number(fastTotal)));
    QVERIFY2(gap(before + 12) >= 95, qPrintable(QString::number(gap(before + 12))));
}

QTEST_GUILESS_MAIN(TstControlThink)
#include "tst_controlthink.moc"
