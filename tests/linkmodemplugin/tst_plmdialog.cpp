#include "addalllinkdevicedialog.h"
#include "alllinktablemodel.h"
#include "imeterresetdialog.h"
#include "insteonfrontendcomponent.h"
#include "insteonfrontendcomponentmanager.h"
#include "keypadlincconfigwidget.h"
#include "plm.h"
#include "plmdialog.h"
#include "plmproxy.h"
#include "remotelinkdialog.h"
#include "whenmodal.h"

#include "shared/device.h"

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>

namespace
{
const InsteonAddress Hall(0x11, 0x22, 0x33);
const InsteonAddress Porch(0x0A, 0x0B, 0x0C);
const InsteonAddress Stranger(0xAA, 0xBB, 0xCC);
const InsteonAddress Modem(0x44, 0x55, 0x66);

AllLinkRecordPtr record(const InsteonAddress& address, int group, bool controller, bool inUse = true)
{
    auto result = AllLinkRecordPtr::create();
    *result->address() = address;
    result->setGroup(uchar(group));
    result->setController(controller);
    result->setInUse(inUse);
    return result;
}

InsteonDevicePtr device(
    const InsteonAddress& address, int cat, int subCat, QList<AllLinkRecordPtr> links = {})
{
    auto result = InsteonDevicePtr::create(address);
    result->setCategory(uchar(cat), uchar(subCat));
    result->setFirmware(0x41);
    result->setEngine(2);
    result->setName(QStringLiteral("Profile %1").arg(address.toString()));
    result->allLinks() = links;
    return result;
}

// A state message as the back end sends it; with a fault, the modem cannot be reached (the
// field an older back end does not send at all).
QByteArray stateMessage(const QList<InsteonDevicePtr>& devices, const QList<AllLinkRecordPtr>& links,
    bool allLinking = false, const QString& fault = QString())
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << qint32(PLM::MSG_STATE) << QStringLiteral("/dev/ttyUSB0") << fault.isEmpty() << allLinking << Modem
        << quint8(0x9B) << quint8(0x03) << quint8(0x15) << QStringLiteral("2413U PowerLinc Modem");
    out << qint32(devices.size());
    for (const InsteonDevicePtr& known : devices)
        out << known;
    out << qint32(links.size());
    for (const AllLinkRecordPtr& link : links)
        out << link;
    if (!fault.isEmpty())
        out << fault;
    return message;
}

QByteArray statsMessage(const InsteonAddress& address, qint64 sent, qint64 received, qint64 responseTime)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << qint32(PLM::MSG_STATS) << qint32(1) << address << sent << received << responseTime;
    return message;
}

QByteArray statusMessage(const QString& text)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << qint32(PLM::MSG_STATUS) << qint32(PLM::STATUS_FAILURE) << text;
    return message;
}

// The standard scene: two devices (the hall dimmer named in the device manager), a modem table
// with one record of each and an unused one.
struct Fixture {
    PLMProxy proxy { 9 };
    Nortavex::Component component;
    QList<QByteArray> sent;

    Fixture()
    {
        auto* hall = new Nortavex::Device(&component);
        hall->setInternalId(Hall.toString());
        hall->setName(QStringLiteral("Hall light"));
        QObject::connect(&proxy, &PLMProxy::transmit,
            [this](quint64, const QByteArray& message) { sent.append(message); });
    }

    void pushState(bool allLinking = false)
    {
        proxy.receivePlmMessage(stateMessage(
            { device(Hall, 0x01, 0x20, { record(Porch, 1, true), record(Stranger, 0, false, false) }),
                device(Porch, 0x02, 0x2A, { record(Hall, 1, false) }) },
            { record(Hall, 1, true), record(Porch, 0, false), record(Stranger, 3, true, false) },
            allLinking));
    }
};

template <typename T> T* child(QWidget& widget, const char* name)
{
    T* found = widget.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

void pressBox(QWidget* modal, QMessageBox::StandardButton button)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box);
    box->button(button)->click();
}

QByteArray request(std::function<void(QDataStream&)> write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    write(out);
    return bytes;
}
} // namespace

class TestPLMDialog : public QObject
{
    Q_OBJECT
private slots:
    void showsModemAndLists();
    void unidentifiedModemShowsNoIdentity_data();
    void unidentifiedModemShowsNoIdentity();
    void lostModemShowsWhyNotItsIdentity();
    void requestsOfButtons_data();
    void requestsOfButtons();
    void linkingStateDrivesButtons();
    void factoryResetOnlyOnYes_data();
    void factoryResetOnlyOnYes();
    void otherModemOffersItsTable_data();
    void otherModemOffersItsTable();
    void applyEditsRecord_data();
    void applyEditsRecord();
    void saveSendsEditedDevice();
    void refillKeepsSelection();
    void statisticsAndStatus();
    void noDevicesDoesNothing();
    void advancedOpensDeviceDialog_data();
    void advancedOpensDeviceDialog();
    void opensRemoteLinkAndSceneDialogs();
    void managerBuildsDialogForItsComponents();
    void linkTableModel();
};

void TestPLMDialog::showsModemAndLists()
{
    Fixture f;
    f.pushState();
    PLMDialog dialog(&f.proxy, &f.component);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("PLM Configuration"));
    QCOMPARE(child<QLabel>(dialog, "label")->text(),
        QStringLiteral("CAT: 03:15\nPLM Firmware: 155\n2413U PowerLinc Modem\nPLM address: 44.55.66"));

    auto* devices = child<QComboBox>(dialog, "deviceList");
    QCOMPARE(devices->count(), 2);
    QCOMPARE(devices->itemText(0), QStringLiteral("Hall light (11.22.33)"));
    QCOMPARE(devices->itemText(1), QStringLiteral("0A.0B.0C"));
    QCOMPARE(devices->itemData(1).toString(), QStringLiteral("0A.0B.0C"));
    QCOMPARE(devices->currentIndex(), 0);
    QCOMPARE(child<QLabel>(dialog, "label_1")->text(),
        QStringLiteral("CAT 01:20\nEngine 2\nFirmware 65\nProfile 11.22.33"));

    auto* modemLinks = child<QListWidget>(dialog, "imAllLinkList");
    QCOMPARE(modemLinks->count(), 3);
    QCOMPARE(modemLinks->item(0)->text(), QStringLiteral("Hall light (11.22.33) | g=1 | f=192 | c=1"));
    QCOMPARE(modemLinks->item(1)->text(), QStringLiteral("0A.0B.0C | g=0 | f=128 | c=0"));
    QCOMPARE(modemLinks->item(2)->text(), QStringLiteral("AA.BB.CC | g=3 | f=64 | c=1"));
    QCOMPARE(modemLinks->item(0)->background(), QBrush());
    QCOMPARE(modemLinks->item(2)->background().color(), QColor(255, 0, 0, 100));

    auto* links = child<QListWidget>(dialog, "allLinkList");
    QCOMPARE(links->count(), 2);
    QCOMPARE(links->item(0)->text(), QStringLiteral("0A.0B.0C / 1"));
    QCOMPARE(links->item(1)->text(), QStringLiteral("Record unused"));
    QCOMPARE(links->item(1)->background().color(), QColor(255, 0, 0, 100));
    devices->setCurrentIndex(1);
    QCOMPARE(links->item(0)->text(), QStringLiteral("Hall light (11.22.33) / 1"));
    QCOMPARE(child<QLabel>(dialog, "label_1")->text(),
        QStringLiteral("CAT 02:2A\nEngine 2\nFirmware 65\nProfile 0A.0B.0C"));

    // Record buttons and the editor follow their lists' selection.
    QVERIFY(!child<QPushButton>(dialog, "recallButton")->isEnabled());
    QVERIFY(!child<QPushButton>(dialog, "pushButton")->isEnabled());
    QVERIFY(!child<QWidget>(dialog, "widget_9")->isEnabled());
    modemLinks->setCurrentRow(1);
    QVERIFY(child<QPushButton>(dialog, "recallButton")->isEnabled());
    QVERIFY(child<QPushButton>(dialog, "pushButton")->isEnabled());
    links->setCurrentRow(0);
    QVERIFY(child<QWidget>(dialog, "widget_9")->isEnabled());
    QCOMPARE(child<QLineEdit>(dialog, "linkAddressEdit")->text(), QStringLiteral("11.22.33"));
    QCOMPARE(child<QSpinBox>(dialog, "linkGroupSpin")->value(), 1);
    QVERIFY(child<QCheckBox>(dialog, "linkInUseCheckbox")->isChecked());
    QVERIFY(!child<QCheckBox>(dialog, "isController")->isChecked());
    f.pushState();
    QVERIFY(!child<QPushButton>(dialog, "recallButton")->isEnabled());
    QVERIFY(!child<QWidget>(dialog, "widget_9")->isEnabled());
}

// Before the modem has answered its info query the back end holds no identity (all zero): the
// dialog says so instead of showing 00.00.00 and category 00:00 as if a modem had sent them, and
// shows the identity once it arrives.
void TestPLMDialog::unidentifiedModemShowsNoIdentity_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("text");
    QTest::newRow("port open, no answer")
        << true << QStringLiteral("The modem has not identified itself yet (no answer from the modem).");
    QTest::newRow("port not open") << false
                                   << QStringLiteral(
                                          "The modem has not identified itself (its port is not open).");
}
void TestPLMDialog::unidentifiedModemShowsNoIdentity()
{
    QFETCH(bool, connected);
    QFETCH(QString, text);
    Fixture f;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << qint32(PLM::MSG_STATE) << QStringLiteral("/dev/ttyUSB0") << connected << false << InsteonAddress()
        << quint8(0) << quint8(0) << quint8(0) << QString() << qint32(0) << qint32(0);
    f.proxy.receivePlmMessage(message);
    PLMDialog dialog(&f.proxy, &f.component);
    auto* label = child<QLabel>(dialog, "label");
    QCOMPARE(label->text(), text);
    QVERIFY(!label->text().contains(QStringLiteral("00.00.00")));
    f.pushState();
    QVERIFY2(label->text().startsWith(QStringLiteral("CAT: 03:15\nPLM Firmware: 155\n"))
            && label->text().endsWith(QStringLiteral("PLM address: 44.55.66")),
        qPrintable(label->text()));
}

// A modem that was identified and then pulled out: the dialog says why it cannot be reached
// instead of showing the type and address it had, and shows them again once it is back.
void TestPLMDialog::lostModemShowsWhyNotItsIdentity()
{
    Fixture f;
    f.pushState();
    PLMDialog dialog(&f.proxy, &f.component);
    auto* label = child<QLabel>(dialog, "label");
    QVERIFY(label->text().contains(QStringLiteral("44.55.66")));
    const QString fault = QStringLiteral("the modem on /dev/ttyUSB0 was unplugged (Input/output error)");
    f.proxy.receivePlmMessage(stateMessage({}, {}, false, fault));
    QCOMPARE(f.proxy.fault(), fault);
    QCOMPARE(label->text(), QStringLiteral("The modem cannot be reached: ") + fault + QStringLiteral("."));
    QVERIFY(!label->text().contains(QStringLiteral("44.55.66")));
    QVERIFY(!label->text().contains(QStringLiteral("CAT")));
    f.pushState();
    QCOMPARE(f.proxy.fault(), QString());
    QVERIFY(label->text().startsWith(QStringLiteral("CAT: 03:15\n")));
}

void TestPLMDialog::requestsOfButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("modemRow");
    QTest::addColumn<QByteArray>("expected");
    auto start = [](int code) {
        return request(
            [code](QDataStream& out) { out << qint32(PLM::MSG_START_ALLLINK) << qint32(code) << qint32(7); });
    };
    QTest::newRow("controller") << "allLinkButton" << -1 << start(1);
    QTest::newRow("responder") << "allLinkSlaveButton" << -1 << start(0);
    QTest::newRow("unlink") << "startDeleteAllLinkl" << -1 << start(255);
    QTest::newRow("recall") << "recallButton" << 0 << request([](QDataStream& out) {
        out << qint32(PLM::MSG_ALLLINK) << quint8(0x11) << quint8(1) << qint64(100);
    });
    QTest::newRow("delete link") << "pushButton" << 1 << request([](QDataStream& out) {
        out << qint32(PLM::MSG_DELETE_IM_ALLLINK) << Porch << quint8(0) << false;
    });
    QTest::newRow("refresh") << "refreshButton" << -1
                             << request([](QDataStream& out) { out << qint32(PLM::MSG_GET_ALDB) << Hall; });
}

void TestPLMDialog::requestsOfButtons()
{
    QFETCH(QString, button);
    QFETCH(int, modemRow);
    QFETCH(QByteArray, expected);
    Fixture f;
    f.pushState();
    PLMDialog dialog(&f.proxy, &f.component);
    dialog.show();
    child<QSpinBox>(dialog, "groupSpinBox")->setValue(7);
    if (modemRow >= 0)
        child<QListWidget>(dialog, "imAllLinkList")->setCurrentRow(modemRow);
    child<QPushButton>(dialog, button.toLatin1().constData())->click();
    QCOMPARE(f.sent, QList<QByteArray> { expected });
}

void TestPLMDialog::linkingStateDrivesButtons()
{
    Fixture f;
    f.pushState(true);
    PLMDialog dialog(&f.proxy, &f.component);
    QVERIFY(!child<QPushButton>(dialog, "allLinkButton")->isEnabled());
    QVERIFY(!child<QPushButton>(dialog, "allLinkSlaveButton")->isEnabled());
    QVERIFY(!child<QPushButton>(dialog, "startDeleteAllLinkl")->isEnabled());
    QVERIFY(child<QPushButton>(dialog, "cancelAllLinkingButton")->isEnabled());
    dialog.show();
    child<QPushButton>(dialog, "cancelAllLinkingButton")->click();
    QCOMPARE(f.sent,
        QList<QByteArray> { request([](QDataStream& out) { out << qint32(PLM::MSG_CANCEL_ALLLINK); }) });
    // The buttons change only when the back end reports the new state.
    QVERIFY(child<QPushButton>(dialog, "cancelAllLinkingButton")->isEnabled());
    f.pushState(false);
    QVERIFY(child<QPushButton>(dialog, "allLinkButton")->isEnabled());
    QVERIFY(!child<QPushButton>(dialog, "cancelAllLinkingButton")->isEnabled());
}

void TestPLMDialog::factoryResetOnlyOnYes_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("sends");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
}

void TestPLMDialog::factoryResetOnlyOnYes()
{
    QFETCH(int, answer);
    QFETCH(bool, sends);
    Fixture f;
    f.pushState();
    PLMDialog dialog(&f.proxy, &f.component);
    dialog.show();
    QString question;
    whenModal([&](QWidget* modal) {
        question = modal->windowTitle() + QLatin1Char('|') + static_cast<QMessageBox*>(modal)->text();
        pressBox(modal, QMessageBox::StandardButton(answer));
    });
    child<QPushButton>(dialog, "resetPLMButton")->click();
    QCOMPARE(question,
        QStringLiteral("Are you sure?|Factory reset will clear all devices from this PLM, are you sure?"));
    const QList<QByteArray> expected = sends
        ? QList<QByteArray> { request([](QDataStream& out) { out << qint32(PLM::MSG_RESET_IM); }) }
        : QList<QByteArray>();
    QCOMPARE(f.sent, expected);
}

// Another modem on the port: the panel says so and offers its table, which is adopted only on Yes;
// the user's modem back hides the offer again.
void TestPLMDialog::otherModemOffersItsTable_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("sends");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

void TestPLMDialog::otherModemOffersItsTable()
{
    QFETCH(int, answer);
    QFETCH(bool, sends);
    Fixture f;
    f.pushState();
    PLMDialog dialog(&f.proxy, &f.component);
    dialog.show();
    QPushButton* adopt = child<QPushButton>(dialog, "adoptTableButton");
    QVERIFY(!adopt->isVisible());
    const QString fault = QStringLiteral("the modem on /dev/ttyUSB0 is another modem (AA.BB.01)");
    QByteArray other = stateMessage({}, {});
    {
        QDataStream out(&other, QIODevice::WriteOnly | QIODevice::Append);
        out << fault << true;
    }
    f.proxy.receivePlmMessage(other);
    QTRY_VERIFY(adopt->isVisible());
    QVERIFY2(child<QLabel>(dialog, "label")->text().contains(fault),
        qPrintable(child<QLabel>(dialog, "label")->text()));
    f.sent.clear();
    whenModal([&](QWidget* modal) { pressBox(modal, QMessageBox::StandardButton(answer)); });
    adopt->click();
    const QList<QByteArray> expected = sends
        ? QList<QByteArray> { request([](QDataStream& out) { out << qint32(PLM::MSG_ADOPT_TABLE); }) }
        : QList<QByteArray>();
    QCOMPARE(f.sent, expected);
    f.pushState();
    QTRY_VERIFY(!adopt->isVisible());
}

void TestPLMDialog::applyEditsRecord_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<bool>("controller");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("stored");
    // Row 0 holds 0A.0B.0C g1 controller, row 1 an unused AA.BB.CC g0 responder.
    QTest::newRow("duplicate of another record")
        << 1 << "0A.0B.0C" << 1 << true << true << true << "AA.BB.CC";
    QTest::newRow("duplicate but not in use") << 1 << "0A.0B.0C" << 1 << false << true << false << "0A.0B.0C";
    QTest::newRow("same as itself") << 0 << "0A.0B.0C" << 1 << true << true << false << "0A.0B.0C";
    QTest::newRow("other flag is no duplicate")
        << 1 << "0A.0B.0C" << 1 << true << false << false << "0A.0B.0C";
    QTest::newRow("unparsable address") << 1 << "12" << 4 << true << false << false << "00.00.00";
}

void TestPLMDialog::applyEditsRecord()
{
    QFETCH(int, row);
    QFETCH(QString, address);
    QFETCH(int, group);
    QFETCH(bool, inUse);
    QFETCH(bool, controller);
    QFETCH(bool, refused);
    QFETCH(QString, stored);
    Fixture f;
    f.pushState();
    PLMDialog dialog(&f.proxy, &f.component);
    dialog.show();
    child<QListWidget>(dialog, "allLinkList")->setCurrentRow(row);
    child<QLineEdit>(dialog, "linkAddressEdit")->setText(address);
    child<QSpinBox>(dialog, "linkGroupSpin")->setValue(group);
    child<QCheckBox>(dialog, "linkInUseCheckbox")->setChecked(inUse);
    child<QCheckBox>(dialog, "isController")->setChecked(controller);
    child<QSpinBox>(dialog, "linkData1")->setValue(0xFE);
    QString warning;
    if (refused) {
        whenModal([&](QWidget* modal) {
            warning = modal->windowTitle();
            pressBox(modal, QMessageBox::Ok);
        });
    }
    child<QPushButton>(dialog, "applyButton")->click();
    const AllLinkRecordPtr edited = f.proxy.device(Hall)->allLinks().at(row);
    QCOMPARE(edited->address()->toString(), stored);
    QCOMPARE(child<QPushButton>(dialog, "updateAllLink")->isEnabled(), !refused);
    QCOMPARE(warning, refused ? QStringLiteral("Duplicate All Link") : QString());
    if (!refused) {
        QCOMPARE(int(edited->group()), group);
        QCOMPARE(edited->isInUse(), inUse);
        QCOMPARE(edited->isController(), controller);
        QCOMPARE(int(edited->linkData1()), 0xFE);
    }
    QVERIFY(f.sent.isEmpty());
}

void TestPLMDialog::saveSendsEditedDevice()
{
    Fixture f;
    f.pushState();
    PLMDialog dialog(&f.proxy, &f.component);
    dialog.show();
    child<QListWidget>(dialog, "allLinkList")->setCurrentRow(1);
    child<QCheckBox>(dialog, "linkInUseCheckbox")->setChecked(true);
    child<QLineEdit>(dialog, "linkAddressEdit")->setText(QStringLiteral("12.34.56"));
    child<QPushButton>(dialog, "applyButton")->click();
    child<QPushButton>(dialog, "updateAllLink")->click();
    auto edited = device(
        Hall, 0x01, 0x20, { record(Porch, 1, true), record(InsteonAddress(0x12, 0x34, 0x56), 0, false) });
    QCOMPARE(f.sent, QList<QByteArray> { request([&](QDataStream& out) {
        out << qint32(PLM::MSG_UPDATE_ALDBS) << edited;
    }) });
    // The back end's next state drops unsaved edits and disables saving again.
    f.pushState();
    QVERIFY(!child<QPushButton>(dialog, "updateAllLink")->isEnabled());
}

void TestPLMDialog::refillKeepsSelection()
{
    Fixture f;
    f.pushState();
    PLMDialog dialog(&f.proxy, &f.component);
    auto* devices = child<QComboBox>(dialog, "deviceList");
    devices->setCurrentIndex(1);
    f.pushState();
    QCOMPARE(devices->currentData().toString(), QStringLiteral("0A.0B.0C"));
    // The selected device has gone: the first one is shown.
    f.proxy.receivePlmMessage(stateMessage({ device(Hall, 0x01, 0x20), device(Stranger, 0x01, 0x01) }, {}));
    QCOMPARE(devices->count(), 2);
    QCOMPARE(devices->currentData().toString(), QStringLiteral("11.22.33"));
    QCOMPARE(child<QLabel>(dialog, "label_1")->text(),
        QStringLiteral("CAT 01:20\nEngine 2\nFirmware 65\nProfile 11.22.33"));
}

void TestPLMDialog::statisticsAndStatus()
{
    Fixture f;
    f.pushState();
    PLMDialog dialog(&f.proxy, &f.component);
    auto* stats = child<QLabel>(dialog, "statLabel");
    QCOMPARE(stats->text(), QStringLiteral("Collecting statistics..."));
    f.proxy.receivePlmMessage(statsMessage(Hall, 12, 10, 85));
    QCOMPARE(stats->text(), QStringLiteral("Sent: 12\nReceived 10\nResponse Time: 85"));
    f.proxy.receivePlmMessage(statusMessage(QStringLiteral("Could not read link database")));
    QCOMPARE(child<QLabel>(dialog, "statusBar")->text(), QStringLiteral("Could not read link database"));
    f.proxy.receivePlmMessage(statusMessage(QStringLiteral("Done")));
    QCOMPARE(child<QLabel>(dialog, "statusBar")->text(), QStringLiteral("Done"));
}

void TestPLMDialog::noDevicesDoesNothing()
{
    Fixture f;
    f.proxy.receivePlmMessage(stateMessage({}, {}));
    PLMDialog dialog(&f.proxy, &f.component);
    dialog.show();
    QCOMPARE(child<QLabel>(dialog, "label_1")->text(), QStringLiteral("n.a."));
    for (const char* name : { "advancedButton", "refreshButton", "updateAllLink", "applyButton" }) {
        // Reach the slots even where the button is disabled.
        QMetaObject::invokeMethod(&dialog, QByteArray("on_").append(name).append("_clicked").constData());
    }
    QVERIFY(f.sent.isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestPLMDialog::advancedOpensDeviceDialog_data()
{
    QTest::addColumn<int>("cat");
    QTest::addColumn<int>("subCat");
    QTest::addColumn<QString>("opens");
    QTest::newRow("keypad dimmer 01.1C") << 0x01 << 0x1C << "KeypadLincConfigWidget";
    QTest::newRow("keypad relay 02.0F") << 0x02 << 0x0F << "KeypadLincConfigWidget";
    QTest::newRow("meter 09.07") << 0x09 << 0x07 << "IMeterResetDialog";
    QTest::newRow("plain dimmer 01.20") << 0x01 << 0x20 << "";
    QTest::newRow("other meter 09.08") << 0x09 << 0x08 << "";
}

void TestPLMDialog::advancedOpensDeviceDialog()
{
    QFETCH(int, cat);
    QFETCH(int, subCat);
    QFETCH(QString, opens);
    Fixture f;
    f.proxy.receivePlmMessage(stateMessage({ device(Hall, cat, subCat) }, {}));
    PLMDialog dialog(&f.proxy, &f.component);
    dialog.show();
    auto* advanced = child<QPushButton>(dialog, "advancedButton");
    QCOMPARE(advanced->isEnabled(), !opens.isEmpty());
    if (opens.isEmpty())
        return;
    QString opened;
    QPointer<QWidget> shown;
    whenModal([&](QWidget* modal) {
        opened = QString::fromLatin1(modal->metaObject()->className());
        shown = modal;
        modal->close();
    });
    advanced->click();
    QCOMPARE(opened, opens);
    QTRY_VERIFY(!shown); // deleted on close
}

void TestPLMDialog::opensRemoteLinkAndSceneDialogs()
{
    Fixture f;
    f.pushState();
    f.component.setId(77);
    PLMDialog dialog(&f.proxy, &f.component);
    dialog.show();
    QString opened;
    whenModal([&](QWidget* modal) {
        opened = QString::fromLatin1(modal->metaObject()->className());
        modal->close();
    });
    child<QPushButton>(dialog, "pushButton_2")->click();
    QCOMPARE(opened, QStringLiteral("RemoteLinkDialog"));

    // The scene dialog's new device reaches the modem dialog's signal.
    QSignalSpy created(&dialog, &PLMDialog::createDevices);
    whenModal([&](QWidget* modal) {
        opened = QString::fromLatin1(modal->metaObject()->className());
        modal->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    child<QPushButton>(dialog, "addAllLinkDevice")->click();
    QCOMPARE(opened, QStringLiteral("AddAllLinkDeviceDialog"));
    QCOMPARE(created.count(), 1);
    QCOMPARE(created.first().first().value<Nortavex::ComponentPtr>()->id(), quint64(77));
    QVERIFY(f.sent.isEmpty());
}

void TestPLMDialog::managerBuildsDialogForItsComponents()
{
    InsteonFrontendComponentManager manager(70);
    Nortavex::Component description;
    description.setId(5);
    Nortavex::Component* made = manager.deviceCollection()->createComponent(description);
    QVERIFY(made);
    QList<QByteArray> sent;
    connect(&manager, &InsteonFrontendComponentManager::transmitPlmMessage,
        [&](quint64 id, const QByteArray& message) {
            QCOMPARE(id, quint64(5));
            sent.append(message);
        });
    QPointer<QWidget> editor = manager.editComponent(made, nullptr);
    QVERIFY(editor);
    QCOMPARE(editor->objectName(), QStringLiteral("PLMDialog"));
    QVERIFY(editor->testAttribute(Qt::WA_DeleteOnClose));
    QSignalSpy created(&manager, &IZandorComponentManager::createDevices);
    editor->show();
    editor->findChild<QPushButton*>(QStringLiteral("allLinkButton"))->click();
    QCOMPARE(sent.size(), 1);
    auto* modemDialog = qobject_cast<PLMDialog*>(editor.data());
    QVERIFY(modemDialog);
    emit modemDialog->createDevices(Nortavex::ComponentPtr::create());
    QCOMPARE(created.count(), 1);
    editor->close();
    QTRY_VERIFY(!editor);

    Nortavex::Component stranger;
    stranger.setId(6);
    QVERIFY(!manager.editComponent(&stranger, nullptr));
}

void TestPLMDialog::linkTableModel()
{
    ALLLinkTableModel model;
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 3);
    model.setRecords({ record(Hall, 1, true), record(Porch, 254, false, false) });
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.rowCount(model.index(0, 0)), 2); // the parent does not matter
    const QStringList headers { "Address", "G", "T" };
    for (int section = 0; section < 3; ++section) {
        QCOMPARE(model.headerData(section, Qt::Horizontal).toString(), headers.at(section));
        QVERIFY(!model.headerData(section, Qt::Vertical).isValid());
        QVERIFY(!model.headerData(section, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("11.22.33"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("1"));
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("C"));
    QVERIFY(!model.data(model.index(0, 0), Qt::BackgroundRole).isValid());
    QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("254"));
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("R"));
    QCOMPARE(
        model.data(model.index(1, 2), Qt::BackgroundRole).value<QBrush>(), QBrush(QColor(255, 0, 0, 100)));
    QVERIFY(!model.data(model.index(1, 0), Qt::ToolTipRole).isValid());
    QVERIFY(!model.data(model.index(2, 0)).isValid());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setRecords({});
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 0);
}

QTEST_MAIN(TestPLMDialog)
#include "tst_plmdialog.moc"
