#include "plm.h"
#include "plmproxy.h"
#include "remotelinkdialog.h"

#include <QComboBox>
#include <QDataStream>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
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
    out << qint32(1) << hall << qint32(0);
    return message;
}

QByteArray answer(bool ok, qint64 callbackId)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << qint32(PLM::MSG_SEND_INSTEON_ANSWER) << ok << InsteonCommand() << callbackId;
    return message;
}

struct Request {
    InsteonCommand command;
    qint32 cmd1 = -1, cmd2 = -1;
    QByteArray data;
    qint64 id = -1;
};

Request readRequest(QByteArray bytes)
{
    Request request;
    QDataStream in(&bytes, QIODevice::ReadOnly);
    qint32 kind = -1;
    in >> kind >> request.command >> request.cmd1 >> request.cmd2 >> request.data >> request.id;
    return request;
}
} // namespace

// The remote link dialog against a modem proxy: the extended message it sends and its answers.
class TestRemoteLinkDialog : public QObject
{
    Q_OBJECT
private slots:
    void sendsLinkingMessage_data();
    void sendsLinkingMessage();
    void namesTheTypedDevice();
    void firstSuccessClosesAndWithdrawsTheRest();
    void failureKeepsItOpen();
};

void TestRemoteLinkDialog::sendsLinkingMessage_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("link");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("cmd1");
    QTest::newRow("link listed device") << "" << true << 3 << "11.22.33" << 0x09;
    QTest::newRow("unlink group 0") << "AABBCC" << false << 0 << "AA.BB.CC" << 0x0A;
    QTest::newRow("partial address") << "12" << true << 255 << "00.00.00" << 0x09;
}

void TestRemoteLinkDialog::sendsLinkingMessage()
{
    QFETCH(QString, address);
    QFETCH(bool, link);
    QFETCH(int, group);
    QFETCH(QString, to);
    QFETCH(int, cmd1);
    PLMProxy proxy(4);
    proxy.receivePlmMessage(stateWithHall());
    RemoteLinkDialog dialog(&proxy);
    dialog.show();
    auto* combo = dialog.findChild<QComboBox*>("deviceList");
    QCOMPARE(combo->count(), 1);
    if (!address.isEmpty()) {
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), address);
    }
    dialog.findChild<QRadioButton*>(link ? "linkButton" : "unLinkButton")->setChecked(true);
    dialog.findChild<QSpinBox*>("groupSpin")->setValue(group);
    QSignalSpy sent(&proxy, &PLMProxy::transmit);
    dialog.findChild<QPushButton*>("okButton")->click();
    QCOMPARE(sent.count(), 1);
    const Request request = readRequest(sent.first().at(1).toByteArray());
    QCOMPARE(request.command.toAddress().toString(), to);
    QCOMPARE(int(request.command.command1()), cmd1);
    QCOMPARE(int(request.command.command2()), group);
    QCOMPARE(int(request.command.flags()), 0x1F);
    QCOMPARE(request.cmd1, cmd1);
    QCOMPARE(request.cmd2, group);
    QCOMPARE(request.data, QByteArray());
    QCOMPARE(dialog.findChild<QLabel*>("statusLabel")->text(),
        QStringLiteral("Attempting to set device into link/unlink mode."));
}

void TestRemoteLinkDialog::namesTheTypedDevice()
{
    PLMProxy proxy(4);
    proxy.receivePlmMessage(stateWithHall());
    RemoteLinkDialog dialog(&proxy);
    auto* combo = dialog.findChild<QComboBox*>("deviceList");
    auto* type = dialog.findChild<QLabel*>("deviceType");
    combo->setEditText(QStringLiteral("11.22.33"));
    QCOMPARE(type->text(), QStringLiteral("Hall"));
    combo->setEditText(QStringLiteral("01.02.03"));
    QCOMPARE(type->text(), QStringLiteral("Unknown"));
}

void TestRemoteLinkDialog::firstSuccessClosesAndWithdrawsTheRest()
{
    PLMProxy proxy(4);
    proxy.receivePlmMessage(stateWithHall());
    auto* dialog = new RemoteLinkDialog(&proxy);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<RemoteLinkDialog> alive(dialog);
    dialog->show();
    QSignalSpy sent(&proxy, &PLMProxy::transmit);
    dialog->findChild<QPushButton*>("okButton")->click();
    dialog->findChild<QPushButton*>("okButton")->click();
    QCOMPARE(sent.count(), 2);
    const qint64 first = readRequest(sent.at(0).at(1).toByteArray()).id;
    const qint64 second = readRequest(sent.at(1).at(1).toByteArray()).id;
    proxy.receivePlmMessage(answer(true, first));
    QTRY_VERIFY(!alive);
    QCOMPARE(proxy.removeCallback(quint64(second)), 0);
}

void TestRemoteLinkDialog::failureKeepsItOpen()
{
    PLMProxy proxy(4);
    proxy.receivePlmMessage(stateWithHall());
    RemoteLinkDialog dialog(&proxy);
    dialog.show();
    QSignalSpy sent(&proxy, &PLMProxy::transmit);
    dialog.findChild<QPushButton*>("okButton")->click();
    proxy.receivePlmMessage(answer(false, readRequest(sent.first().at(1).toByteArray()).id));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.findChild<QLabel*>("statusLabel")->text(),
        QStringLiteral("Could not place device into link/unlink mode."));
}

QTEST_MAIN(TestRemoteLinkDialog)
#include "tst_remotelinkdialog.moc"
