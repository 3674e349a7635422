#include "keypadlincconfigwidget.h"
#include "plm.h"
#include "plmproxy.h"

#include <QComboBox>
#include <QDataStream>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

namespace
{
struct Request {
    InsteonCommand command;
    qint32 cmd1 = -1, cmd2 = -1;
    QByteArray prefix;
    qint64 id = -1;
};

Request readRequest(QByteArray bytes)
{
    Request request;
    QDataStream in(&bytes, QIODevice::ReadOnly);
    qint32 kind = -1;
    in >> kind >> request.command >> request.cmd1 >> request.cmd2 >> request.prefix >> request.id;
    return request;
}

QByteArray answer(bool ok, qint64 id, const QByteArray& data = QByteArray())
{
    InsteonCommand reply;
    reply.setCommand1(0x2E);
    reply.setData(data);
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << qint32(PLM::MSG_SEND_INSTEON_ANSWER) << ok << reply << id;
    return message;
}

// A settings reply of a button: follow 0x03, off 0x0C, ramp 28, on-level 200, brightness 60.
QByteArray settingsData(uchar button)
{
    return QByteArray::fromHex("000103"
                               "0c0000"
                               "1cc83c"
                               "0000"
                               "000000"
                               "00")
        .replace(0, 1, QByteArray(1, char(button)));
}

struct Keypad {
    PLMProxy proxy { 4 };
    QSignalSpy sent { &proxy, &PLMProxy::transmit };
    KeypadLincConfigWidget* dialog = nullptr;

    Keypad()
    {
        auto device = InsteonDevicePtr::create(InsteonAddress(0x21, 0x22, 0x23));
        dialog = new KeypadLincConfigWidget(&proxy, device);
    }
    ~Keypad() { delete dialog; }
    Request request(int i) { return readRequest(sent.at(i).at(1).toByteArray()); }
    QPushButton* store() { return dialog->findChild<QPushButton*>("storeButton"); }
    // Answers the load of the first request with the settings of that button.
    void loadFirst(uchar button)
    {
        proxy.receivePlmMessage(answer(true, request(0).id, settingsData(button)));
    }
};
} // namespace

// The keypad dialog against a modem proxy: the requests it sends and how answers drive it.
class TestKeypadLincConfigWidget : public QObject
{
    Q_OBJECT
private slots:
    void isKeypadLinc_data();
    void isKeypadLinc();
    void loadsButtonOneAndEnablesStore();
    void storeSendsOnlyChangesInOrderOneAtATime();
    void storeWithoutChangesSendsNothing();
    void failedWriteEndsTheChain();
    void answerForAnotherButtonIsIgnored();
    void backlightAndBeep();
};

void TestKeypadLincConfigWidget::isKeypadLinc_data()
{
    QTest::addColumn<int>("cat");
    QTest::addColumn<int>("subCat");
    QTest::addColumn<bool>("keypad");
    QTest::newRow("01.1B") << 0x01 << 0x1B << true;
    QTest::newRow("02.2C") << 0x02 << 0x2C << true;
    QTest::newRow("01.06") << 0x01 << 0x06 << false;
    QTest::newRow("03.05") << 0x03 << 0x05 << false;
}

void TestKeypadLincConfigWidget::isKeypadLinc()
{
    QFETCH(int, cat);
    QFETCH(int, subCat);
    QFETCH(bool, keypad);
    QCOMPARE(KeypadLincConfigWidget::isKeypadLinc(uchar(cat), uchar(subCat)), keypad);
}

void TestKeypadLincConfigWidget::loadsButtonOneAndEnablesStore()
{
    Keypad keypad;
    QCOMPARE(keypad.sent.count(), 1);
    const Request load = keypad.request(0);
    QCOMPARE(load.command.toAddress().toString(), QStringLiteral("21.22.23"));
    QCOMPARE(int(load.command.command1()), 0x2E);
    QCOMPARE(int(load.command.flags()), 0x1F);
    QCOMPARE(load.command.data(), QByteArray::fromHex("0100"));
    QCOMPARE(load.prefix, QByteArray::fromHex("0101"));
    QVERIFY(!keypad.store()->isEnabled());
    keypad.loadFirst(1);
    QVERIFY(keypad.store()->isEnabled());
    QCOMPARE(keypad.dialog->findChild<QSpinBox*>("onLevelSpin")->value(), 200);
    QCOMPARE(keypad.dialog->findChild<QSpinBox*>("rampRateSpin")->value(), 28);
    QCOMPARE(keypad.dialog->findChild<QLabel*>("statusLabel")->text(),
        QStringLiteral("Group information loaded."));
}

void TestKeypadLincConfigWidget::storeSendsOnlyChangesInOrderOneAtATime()
{
    Keypad keypad;
    keypad.loadFirst(1);
    keypad.dialog->findChild<QSpinBox*>("onLevelSpin")->setValue(100);
    keypad.dialog->findChild<QSpinBox*>("rampRateSpin")->setValue(5);
    keypad.store()->click();
    QCOMPARE(keypad.sent.count(), 2);
    QCOMPARE(keypad.request(1).command.data(), QByteArray::fromHex("010505"));
    keypad.proxy.receivePlmMessage(answer(true, keypad.request(1).id));
    QCOMPARE(keypad.sent.count(), 3);
    QCOMPARE(keypad.request(2).command.data(), QByteArray::fromHex("010664"));
    keypad.proxy.receivePlmMessage(answer(true, keypad.request(2).id));
    QCOMPARE(keypad.sent.count(), 3);
    QCOMPARE(
        keypad.dialog->findChild<QLabel*>("statusLabel")->text(), QStringLiteral("Group settings saved."));
    // Stored now: a second Store has nothing to send.
    keypad.store()->click();
    QCOMPARE(keypad.sent.count(), 3);
}

void TestKeypadLincConfigWidget::storeWithoutChangesSendsNothing()
{
    Keypad keypad;
    keypad.loadFirst(1);
    keypad.store()->click();
    QCOMPARE(keypad.sent.count(), 1);
    QCOMPARE(
        keypad.dialog->findChild<QLabel*>("statusLabel")->text(), QStringLiteral("Group settings saved."));
}

void TestKeypadLincConfigWidget::failedWriteEndsTheChain()
{
    Keypad keypad;
    keypad.loadFirst(1);
    keypad.dialog->findChild<QSpinBox*>("rampRateSpin")->setValue(5);
    keypad.dialog->findChild<QSpinBox*>("onLevelSpin")->setValue(100);
    keypad.dialog->findChild<QSpinBox*>("brightnessSpin")->setValue(90);
    keypad.store()->click();
    keypad.proxy.receivePlmMessage(answer(true, keypad.request(1).id));
    keypad.proxy.receivePlmMessage(answer(false, keypad.request(2).id));
    QCOMPARE(keypad.sent.count(), 3);
    QCOMPARE(keypad.dialog->findChild<QLabel*>("statusLabel")->text(),
        QStringLiteral("Could not save group settings."));
    // Nothing was stored: all three are sent again.
    keypad.store()->click();
    QCOMPARE(keypad.request(3).command.data(), QByteArray::fromHex("010505"));
}

void TestKeypadLincConfigWidget::answerForAnotherButtonIsIgnored()
{
    Keypad keypad;
    keypad.dialog->findChild<QComboBox*>("groupSelectorBox")->setCurrentIndex(1);
    QCOMPARE(keypad.sent.count(), 2);
    QCOMPARE(keypad.request(1).command.data(), QByteArray::fromHex("0200"));
    // Button 1's late answer neither shows nor enables Store for button 2.
    keypad.loadFirst(1);
    QVERIFY(!keypad.store()->isEnabled());
    QCOMPARE(keypad.dialog->findChild<QSpinBox*>("onLevelSpin")->value(), 0);
    keypad.proxy.receivePlmMessage(answer(true, keypad.request(1).id, settingsData(2)));
    QVERIFY(keypad.store()->isEnabled());
    keypad.dialog->findChild<QSpinBox*>("onLevelSpin")->setValue(100);
    keypad.store()->click();
    QCOMPARE(keypad.request(2).command.data(), QByteArray::fromHex("020664"));
}

void TestKeypadLincConfigWidget::backlightAndBeep()
{
    Keypad keypad;
    keypad.dialog->findChild<QPushButton*>("disableBackLight")->click();
    keypad.dialog->findChild<QPushButton*>("enableKeyBeepButton")->click();
    QCOMPARE(keypad.sent.count(), 3);
    QCOMPARE(int(keypad.request(1).command.command1()), 0x20);
    QCOMPARE(int(keypad.request(1).command.command2()), 0x08);
    QCOMPARE(int(keypad.request(1).command.flags()), 0x0F);
    QCOMPARE(int(keypad.request(2).command.command2()), 0x0A);
    keypad.proxy.receivePlmMessage(answer(false, keypad.request(2).id));
    QCOMPARE(
        keypad.dialog->findChild<QLabel*>("statusLabel")->text(), QStringLiteral("Set key beep failed."));
}

QTEST_MAIN(TestKeypadLincConfigWidget)
#include "tst_keypadlincconfigwidget.moc"
