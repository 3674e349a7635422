#include "addalllinkdevicedialog.h"
#include "plm.h"
#include "plmproxy.h"

#include "shared/control.h"
#include "shared/device.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace
{
// A state message as the back end sends it: one named device and link records (group, address).
QByteArray stateMessage(const QList<QPair<int, InsteonAddress>>& links)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << qint32(PLM::MSG_STATE) << QStringLiteral("/dev/ttyUSB0") << true << false
        << InsteonAddress(0x44, 0x55, 0x66) << quint8(0x9B) << quint8(0x03) << quint8(0x15)
        << QStringLiteral("Modem");
    InsteonDevice known(InsteonAddress(0x11, 0x22, 0x33));
    known.setName(QStringLiteral("Hall"));
    out << qint32(1) << known;
    out << qint32(links.size());
    for (const auto& link : links) {
        AllLinkRecord record;
        record.setGroup(uchar(link.first));
        *record.address() = link.second;
        out << record;
    }
    return message;
}

const InsteonAddress Hall(0x11, 0x22, 0x33);
const InsteonAddress Stranger(0xAA, 0xBB, 0xCC);
} // namespace

// The scene device dialog: groups from the proxy's link table, and the device it creates.
class TestAddAllLinkDeviceDialog : public QObject
{
    Q_OBJECT
private slots:
    void groupsAndDevicesFromTheLinkTable();
    void createsDeviceWithTickedCommands_data();
    void createsDeviceWithTickedCommands();
    void cancelCreatesNothing();
};

void TestAddAllLinkDeviceDialog::groupsAndDevicesFromTheLinkTable()
{
    PLMProxy proxy(9);
    proxy.receivePlmMessage(stateMessage({ { 3, Hall }, { 1, Hall }, { 3, Stranger }, { 0, Hall } }));
    Nortavex::Component component;
    AddAllLinkDeviceDialog dialog(&proxy, &component);
    auto* combo = dialog.findChild<QComboBox*>("groupCombo");
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QStringLiteral("Group 0"));
    QCOMPARE(combo->itemText(2), QStringLiteral("Group 3"));
    QCOMPARE(combo->itemData(2).toUInt(), 3u);
    auto* name = dialog.findChild<QLineEdit*>("lineEdit");
    QCOMPARE(name->text(), QStringLiteral("ALL-Link 0"));
    name->setText(QStringLiteral("typed"));
    combo->setCurrentIndex(2);
    QCOMPARE(name->text(), QStringLiteral("ALL-Link 3"));
    auto* list = dialog.findChild<QListWidget*>("deviceList");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("11.22.33 - Hall"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("AA.BB.CC - Unknown"));
}

void TestAddAllLinkDeviceDialog::createsDeviceWithTickedCommands_data()
{
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("none");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("default") << false << false << QStringList { "ALLLINK-5-17" };
    QTest::newRow("all nine") << true << false
                              << QStringList { "ALLLINK-5-17", "ALLLINK-5-19", "ALLLINK-5-18", "ALLLINK-5-20",
                                     "ALLLINK-5-21", "ALLLINK-5-22", "ALLLINK-5-23", "ALLLINK-5-24",
                                     "ALLLINK-5-33" };
    QTest::newRow("none") << false << true << QStringList();
}

void TestAddAllLinkDeviceDialog::createsDeviceWithTickedCommands()
{
    QFETCH(bool, all);
    QFETCH(bool, none);
    QFETCH(QStringList, ids);
    PLMProxy proxy(9);
    proxy.receivePlmMessage(stateMessage({ { 5, Hall } }));
    Nortavex::Component component;
    component.setId(77);
    component.setPluginId(70);
    AddAllLinkDeviceDialog dialog(&proxy, &component);
    dialog.show();
    const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
    QCOMPARE(boxes.size(), 9);
    for (QCheckBox* box : boxes) {
        if (all)
            box->setChecked(true);
        if (none)
            box->setChecked(false);
    }
    QSignalSpy created(&dialog, &AddAllLinkDeviceDialog::createDevices);
    dialog.findChild<QPushButton*>("okButton")->click();
    if (ids.isEmpty()) {
        QCOMPARE(created.count(), 0);
        QVERIFY(dialog.isVisible());
        return;
    }
    QCOMPARE(created.count(), 1);
    QVERIFY(!dialog.isVisible());
    auto carrier = created.first().first().value<Nortavex::ComponentPtr>();
    QCOMPARE(carrier->id(), quint64(77));
    QCOMPARE(carrier->pluginId(), quint64(70));
    const QList<Nortavex::Device*> devices = carrier->findChildren<Nortavex::Device*>();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.first()->internalId(), QStringLiteral("ALLLINK"));
    QCOMPARE(devices.first()->name(), QStringLiteral("ALL-Link 5"));
    QStringList made;
    for (Nortavex::Control* control : devices.first()->findChildren<Nortavex::Control*>()) {
        made << control->internalId();
        QCOMPARE(control->dtype(), 3);
    }
    QCOMPARE(made, ids);
    if (!all)
        QCOMPARE(devices.first()->findChildren<Nortavex::Control*>().first()->name(),
            QStringLiteral("ALL-Link Recall"));
}

void TestAddAllLinkDeviceDialog::cancelCreatesNothing()
{
    PLMProxy proxy(9);
    proxy.receivePlmMessage(stateMessage({ { 5, Hall } }));
    Nortavex::Component component;
    AddAllLinkDeviceDialog dialog(&proxy, &component);
    dialog.show();
    QSignalSpy created(&dialog, &AddAllLinkDeviceDialog::createDevices);
    dialog.findChild<QPushButton*>("cancelButton")->click();
    QCOMPARE(created.count(), 0);
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(TestAddAllLinkDeviceDialog)
#include "tst_addalllinkdevicedialog.moc"
