#include "deviceeditwidget.h"
#include "insteonfrontendcomponent.h"
#include "insteonfrontendcomponentmanager.h"
#include "plm.h"
#include "plmproxy.h"

#include "shared/device.h"

#include <QDataStream>
#include <QLabel>
#include <QTest>

namespace
{
QByteArray stateWithHall()
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << qint32(PLM::MSG_STATE) << QStringLiteral("/dev/ttyUSB0") << true << false
        << InsteonAddress(0x44, 0x55, 0x66) << quint8(0x9B) << quint8(0x03) << quint8(0x15)
        << QStringLiteral("Modem");
    InsteonDevice hall(InsteonAddress(0x11, 0x22, 0x33));
    hall.setName(QStringLiteral("Hall"));
    hall.setCategory(0x01, 0x2a);
    hall.setEngine(2);
    hall.setFirmware(0x41);
    out << qint32(1) << hall << qint32(0);
    return message;
}
} // namespace

// The device information form, built by the front end's component manager for a device.
class TestDeviceEditWidget : public QObject
{
    Q_OBJECT
private slots:
    void showsWhatTheProxyKnows_data();
    void showsWhatTheProxyKnows();
    void managerBuildsItForItsComponentsOnly();
};

void TestDeviceEditWidget::showsWhatTheProxyKnows_data()
{
    QTest::addColumn<QString>("internalId");
    QTest::addColumn<QString>("text");
    QTest::newRow("known") << "11.22.33"
                           << "CAT 01:2A\nEngine 2\nFirmware 65\nHall\nDevice Address 11.22.33";
    QTest::newRow("unknown") << "01.02.03"
                             << "Device Address 01.02.03";
    QTest::newRow("scene device") << "ALLLINK"
                                  << "ALL-Link Device";
}

void TestDeviceEditWidget::showsWhatTheProxyKnows()
{
    QFETCH(QString, internalId);
    QFETCH(QString, text);
    PLMProxy proxy(4);
    proxy.receivePlmMessage(stateWithHall());
    Nortavex::Device device;
    device.setInternalId(internalId);
    DeviceEditWidget form(&proxy, &device);
    QCOMPARE(form.findChild<QLabel*>("addressLabel")->text(), text);
}

void TestDeviceEditWidget::managerBuildsItForItsComponentsOnly()
{
    InsteonFrontendComponentManager manager(70);
    Nortavex::Component description;
    description.setId(8);
    manager.deviceCollection()->createComponent(description);
    Nortavex::Device mine;
    mine.setComponentId(8);
    mine.setInternalId(QStringLiteral("ALLLINK"));
    QScopedPointer<QWidget> form(manager.editDevice(&mine, nullptr));
    QVERIFY(qobject_cast<DeviceEditWidget*>(form.data()));
    Nortavex::Device other;
    other.setComponentId(9);
    QVERIFY(!manager.editDevice(&other, nullptr));
    QVERIFY(!manager.editComponent(nullptr, nullptr));
}

QTEST_MAIN(TestDeviceEditWidget)
#include "tst_deviceeditwidget.moc"
