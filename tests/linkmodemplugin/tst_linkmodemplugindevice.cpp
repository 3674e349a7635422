#include "backendhost.h"
#include "frontendhost.h"
#include "insteoncomponentmanager.h"
#include "insteonfrontendcomponent.h"
#include "insteonfrontendcomponentmanager.h"
#include "linkmodemplugindevice.h"
#include "plm.h"

#include <QDataStream>
#include <QSignalSpy>
#include <QTest>

namespace
{
QByteArray plmMessage(qint64 componentId, const QByteArray& bytes)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << componentId << bytes;
    return message;
}

// A state message as the back end sends it, for a modem on the given port.
QByteArray stateMessage(const QString& portname)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << qint32(PLM::MSG_STATE) << portname << true << false;
    return message;
}
} // namespace

// The plug-in device on the plug-in channel: which half it builds and what it sends.
class TestLinkmodemPluginDevice : public QObject
{
    Q_OBJECT
private slots:
    void frontEndInitAsksForPorts();
    void portListRequestIsAnswered();
    void portListReachesFrontEnd();
    void modemMessageReachesComponentById_data();
    void modemMessageReachesComponentById();
    void frontEndComponentStartRequestsState();
    void backEndBuildsBackEndManager();
    void matchEvent_data();
    void matchEvent();
    void deinitDropsManagers();
    void deviceOutlivesHostAfterDeinit();
};

void TestLinkmodemPluginDevice::frontEndInitAsksForPorts()
{
    ZandorTest::FrontEndHost host(QStringLiteral("host|user"));
    LinkmodemPluginDevice device;
    QSignalSpy outbound(&device, &IZandorDevice::outbound);
    QVERIFY(device.init(&host));
    QCOMPARE(outbound.count(), 1);
    QCOMPARE(outbound.at(0).at(0).toULongLong(), quint64(70));
    QCOMPARE(outbound.at(0).at(1).toULongLong(), quint64(5));
    QCOMPARE(outbound.at(0).at(2).toByteArray(), QByteArray());
    QVERIFY(qobject_cast<InsteonFrontendComponentManager*>(device.componentManager()));
    QCOMPARE(int(device.componentManager()->flags(nullptr)), 0x5B);
}

void TestLinkmodemPluginDevice::portListRequestIsAnswered()
{
    ZandorTest::BackEndHost host;
    LinkmodemPluginDevice device;
    QVERIFY(device.init(&host));
    QSignalSpy outbound(&device, &IZandorDevice::outbound);
    device.inbound(70, 5, QByteArray());
    QCOMPARE(outbound.count(), 1);
    QCOMPARE(outbound.at(0).at(1).toULongLong(), quint64(6));
    QByteArray payload = outbound.at(0).at(2).toByteArray();
    QDataStream in(payload);
    QStringList ports;
    in >> ports;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
}

void TestLinkmodemPluginDevice::portListReachesFrontEnd()
{
    ZandorTest::FrontEndHost host(QStringLiteral("host|user"));
    LinkmodemPluginDevice device;
    device.init(&host);
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << QStringList { QStringLiteral("ttyUSB0"), QStringLiteral("ttyS1") };
    device.inbound(70, 6, payload);
    auto* manager = qobject_cast<InsteonFrontendComponentManager*>(device.componentManager());
    QCOMPARE(manager->portList(), (QStringList { QStringLiteral("ttyUSB0"), QStringLiteral("ttyS1") }));
}

void TestLinkmodemPluginDevice::modemMessageReachesComponentById_data()
{
    QTest::addColumn<quint64>("msgId");
    QTest::addColumn<qint64>("componentId");
    QTest::addColumn<bool>("reaches");
    const qint64 wide = (qint64(1) << 32) + 2;
    QTest::newRow("full 64-bit id") << quint64(4) << wide << true;
    QTest::newRow("low word only") << quint64(4) << qint64(2) << false;
    QTest::newRow("msgId 4 + 2^32") << (quint64(4) + (quint64(1) << 32)) << wide << false;
}

void TestLinkmodemPluginDevice::modemMessageReachesComponentById()
{
    QFETCH(quint64, msgId);
    QFETCH(qint64, componentId);
    QFETCH(bool, reaches);
    ZandorTest::FrontEndHost host(QStringLiteral("host|user"));
    LinkmodemPluginDevice device;
    device.init(&host);
    Nortavex::Component description;
    description.setId((quint64(1) << 32) + 2);
    auto* component = qobject_cast<InsteonFrontendComponent*>(
        device.componentManager()->deviceCollection()->createComponent(description));
    QVERIFY(component);
    QSignalSpy portname(component->proxy(), &PLMProxy::portnameChanged);
    device.inbound(70, msgId, plmMessage(componentId, stateMessage(QStringLiteral("/dev/ttyUSB4"))));
    QCOMPARE(portname.count(), reaches ? 1 : 0);
    QCOMPARE(component->proxy()->portname(), reaches ? QStringLiteral("/dev/ttyUSB4") : QString());
}

void TestLinkmodemPluginDevice::frontEndComponentStartRequestsState()
{
    ZandorTest::FrontEndHost host(QStringLiteral("host|user"));
    LinkmodemPluginDevice device;
    device.init(&host);
    Nortavex::Component description;
    description.setId(9);
    Nortavex::Component* component
        = device.componentManager()->deviceCollection()->createComponent(description);
    QSignalSpy outbound(&device, &IZandorDevice::outbound);
    component->start();
    QCOMPARE(outbound.count(), 1);
    QCOMPARE(outbound.at(0).at(1).toULongLong(), quint64(4));
    QCOMPARE(outbound.at(0).at(2).toByteArray(), plmMessage(9, QByteArray::fromHex("00000002")));
}

void TestLinkmodemPluginDevice::backEndBuildsBackEndManager()
{
    ZandorTest::BackEndHost host;
    LinkmodemPluginDevice device;
    QSignalSpy outbound(&device, &IZandorDevice::outbound);
    QVERIFY(device.init(&host));
    QCOMPARE(outbound.count(), 0);
    QVERIFY(qobject_cast<InsteonComponentManager*>(device.componentManager()));
    QCOMPARE(int(device.componentManager()->flags(nullptr)), 0x48);
}

void TestLinkmodemPluginDevice::matchEvent_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("match");
    QTest::newRow("equal") << QStringLiteral("ON") << QStringLiteral("ON") << true;
    QTest::newRow("different") << QStringLiteral("ON") << QStringLiteral("OFF") << false;
}

void TestLinkmodemPluginDevice::matchEvent()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, match);
    LinkmodemPluginDevice device;
    QCOMPARE(device.matchEvent(12345, a, b), match);
}

void TestLinkmodemPluginDevice::deinitDropsManagers()
{
    ZandorTest::BackEndHost host;
    LinkmodemPluginDevice device;
    device.init(&host);
    QVERIFY(device.initialized());
    device.deinit();
    QVERIFY(!device.initialized());
    QVERIFY(!device.componentManager());
}

// The host may be gone before the deferred deletion of the managers runs (shutdown): the
// profile bridge must not call into it then.
void TestLinkmodemPluginDevice::deviceOutlivesHostAfterDeinit()
{
    auto device = QSharedPointer<LinkmodemPluginDevice>::create();
    {
        ZandorTest::BackEndHost host;
        QVERIFY(device->init(&host));
        device->deinit();
    }
    device.reset();
}

QTEST_MAIN(TestLinkmodemPluginDevice)
#include "tst_linkmodemplugindevice.moc"
