#include "meshlink/multichannelwrapper.h"

#include <QSignalSpy>
#include <QtTest>

using Meshlink::Command;
using Meshlink::CommandPtr;
using Meshlink::MultiChannelWrapper;

class TestMultiChannelWrapper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<CommandPtr>(); }
    void outgoing_data();
    void outgoing();
    void incoming_data();
    void incoming();
    void shortEncapsulationDropped();
};

void TestMultiChannelWrapper::outgoing_data()
{
    QTest::addColumn<int>("endPoint");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("basic get to end point 2")
        << 2 << QByteArray::fromHex("2002") << QByteArray::fromHex("600d00022002");
    QTest::newRow("end point bit 7 cut")
        << 0x85 << QByteArray::fromHex("2501ff") << QByteArray::fromHex("600d00052501ff");
    QTest::newRow("end point 0 unchanged") << 0 << QByteArray::fromHex("2002") << QByteArray::fromHex("2002");
}

void TestMultiChannelWrapper::outgoing()
{
    QFETCH(int, endPoint);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, sent);
    MultiChannelWrapper wrapper;
    QSignalSpy spy(&wrapper, &MultiChannelWrapper::toHardware);
    auto callbacks = QSharedPointer<Command::Callbacks>::create();
    bool reported = false;
    callbacks->function = [&](bool ok, quint8) { reported = ok; };
    CommandPtr original(new Command(true, 7, quint8(endPoint), payload, 0x25, true, callbacks));
    wrapper.fromApp(original);
    QCOMPARE(spy.count(), 1);
    const CommandPtr out = spy.at(0).at(0).value<CommandPtr>();
    QCOMPARE(out->data(), sent);
    QCOMPARE(out->nodeId(), quint8(7));
    QCOMPARE(out->endPointId(), quint8(0));
    QVERIFY(out->isSecure());
    QVERIFY(out->isRequest());
    QCOMPARE(out->transmitOptions(), quint8(0x25));
    // The sender learns the transmit result of the command that carries its own.
    out->notifyTransmitted(true, 1);
    QVERIFY(reported);
    QCOMPARE(original->data(), payload); // the given command is never changed
}

void TestMultiChannelWrapper::incoming_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("endPoint");
    QTest::addColumn<QByteArray>("delivered");
    QTest::newRow("report from end point 3")
        << QByteArray::fromHex("600d03002503ff") << 3 << QByteArray::fromHex("2503ff");
    QTest::newRow("source bit 7 cut")
        << QByteArray::fromHex("600d8301200301") << 3 << QByteArray::fromHex("200301");
    QTest::newRow("header only") << QByteArray::fromHex("600d0200") << 2 << QByteArray();
    QTest::newRow("nested not unwrapped twice")
        << QByteArray::fromHex("600d0100600d02002002") << 1 << QByteArray::fromHex("600d02002002");
    QTest::newRow("multi instance passes")
        << QByteArray::fromHex("6006012002") << 0 << QByteArray::fromHex("6006012002");
    QTest::newRow("plain passes") << QByteArray::fromHex("2503ff") << 0 << QByteArray::fromHex("2503ff");
}

void TestMultiChannelWrapper::incoming()
{
    QFETCH(QByteArray, received);
    QFETCH(int, endPoint);
    QFETCH(QByteArray, delivered);
    MultiChannelWrapper wrapper;
    QSignalSpy spy(&wrapper, &MultiChannelWrapper::toApp);
    wrapper.fromHardware(CommandPtr(new Command(true, 7, 0, received, 0, true, {})));
    QCOMPARE(spy.count(), 1);
    const CommandPtr in = spy.at(0).at(0).value<CommandPtr>();
    QCOMPARE(in->data(), delivered);
    QCOMPARE(in->nodeId(), quint8(7));
    QCOMPARE(in->endPointId(), quint8(endPoint));
    QVERIFY(in->isSecure());
}

void TestMultiChannelWrapper::shortEncapsulationDropped()
{
    MultiChannelWrapper wrapper;
    QSignalSpy spy(&wrapper, &MultiChannelWrapper::toApp);
    wrapper.fromHardware(CommandPtr(new Command(true, 7, 0, QByteArray::fromHex("600d03"), 0, false, {})));
    QCOMPARE(spy.count(), 0);
}

QTEST_GUILESS_MAIN(TestMultiChannelWrapper)
#include "tst_multichannelwrapper.moc"
