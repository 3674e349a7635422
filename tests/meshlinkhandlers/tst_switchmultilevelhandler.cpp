/*
 * Tests the multi level switch handler on class 0x26, where a set carries the level and a
 * duration. The duration is a local setting: a change is saved and signalled, and goes out with
 * the next level. Without a stored duration the handler uses 5. It takes both values from the
 * node's record when it is created, so stored values have to be written before that.
 */
#include "handlerfixture.h"

#include "meshlink/handler/switchmultilevelhandler.h"

using namespace Meshlink;

class TstSwitchMultiLevelHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void levelGoesOutWithDuration_data();
    void levelGoesOutWithDuration();
    void setDurationSendsNothing();
    void startReadsLevel();
};

void TstSwitchMultiLevelHandler::levelGoesOutWithDuration_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("frame");
    // 200 is 0xc8, and 05 is the default duration.
    QTest::newRow("nothing stored") << QVariant() << 200 << QByteArray::fromHex("2601c805");
    // A stored 0 is a real duration and must not be taken for a missing one, which would send 05.
    QTest::newRow("duration 0 stored") << QVariant(QVariantMap { { QStringLiteral("duration"), 0 } }) << 200
                                       << QByteArray::fromHex("2601c800");
    QTest::newRow("level sent unchanged") << QVariant() << 0xFF << QByteArray::fromHex("2601ff05");
}

void TstSwitchMultiLevelHandler::levelGoesOutWithDuration()
{
    QFETCH(QVariant, stored);
    QFETCH(int, value);
    QFETCH(QByteArray, frame);
    HandlerFixture f(2, { 0x20, 0x26 });
    QVERIFY(f.open());
    f.node()->setSpecificHandlerData(0x26, stored);
    SwitchMultiLevelHandler h(f.node());
    f.wire(&h);
    QCOMPARE(h.value(), quint8(0));
    QSignalSpy changed(&h, &SwitchMultiLevelHandler::valueChanged);
    h.setValue(quint8(value));
    QCOMPARE(changed.count(), 1);
    h.setValue(quint8(value)); // the stored level: nothing
    QCOMPARE(changed.count(), 1);
    // The read is queued behind the sets; its arrival right after one set frame shows that the
    // second call sent nothing.
    h.get();
    QTRY_COMPARE(f.received(0x26), (QList<QByteArray> { frame, QByteArray::fromHex("2602") }));
    const QVariantMap saved = f.node()->specificHandlerData(0x26).toMap();
    QCOMPARE(saved.value(QStringLiteral("value")).toInt(), value);
    // The cast to quint8 comes first because char may be signed. With nothing stored, the expected
    // 5 shows that the default is saved too.
    QCOMPARE(saved.value(QStringLiteral("duration")).toInt(), int(quint8(frame.at(3))));
}

void TstSwitchMultiLevelHandler::setDurationSendsNothing()
{
    HandlerFixture f(2, { 0x20, 0x26 });
    QVERIFY(f.open());
    SwitchMultiLevelHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &SwitchMultiLevelHandler::durationChanged);
    h.setDuration(10);
    h.setDuration(10);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.node()->specificHandlerData(0x26).toMap().value(QStringLiteral("duration")).toInt(), 10);
    // This gives the first frame, with duration 10 as 0a: neither setDuration() call sent one.
    h.setValue(1);
    QTRY_COMPARE(f.received(0x26), QList<QByteArray> { QByteArray::fromHex("2601010a") });
}

void TstSwitchMultiLevelHandler::startReadsLevel()
{
    HandlerFixture f(2, { 0x20, 0x26 });
    QVERIFY(f.open());
    f.simNode->handler = [&](const QByteArray& c, bool) {
        if (c != QByteArray::fromHex("2602"))
            return false;
        f.simNode->sendPlain(QByteArray::fromHex("260332"));
        return true;
    };
    SwitchMultiLevelHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &SwitchMultiLevelHandler::valueChanged);
    QCOMPARE(h.name(), QStringLiteral("Multi Level Switch"));
    h.restart();
    QTRY_COMPARE(h.value(), quint8(0x32));
    // The level may show before the read has completed, so the status gets its own wait.
    QTRY_COMPARE(f.node()->status(), Node::Responding);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.node()->specificHandlerData(0x26).toMap().value(QStringLiteral("value")).toInt(), 0x32);
    // A later handler on the same record starts from the stored level.
    SwitchMultiLevelHandler again(f.node());
    QCOMPARE(again.value(), quint8(0x32));
    QCOMPARE(again.duration(), quint8(5));
}

QTEST_GUILESS_MAIN(TstSwitchMultiLevelHandler)
#include "tst_switchmultilevelhandler.moc"
