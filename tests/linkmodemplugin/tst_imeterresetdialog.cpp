#include "imeterresetdialog.h"
#include "plm.h"
#include "plmproxy.h"

#include <QDataStream>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace
{
QByteArray answer(bool ok, quint64 callbackId)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << qint32(PLM::MSG_SEND_INSTEON_ANSWER) << ok << InsteonCommand() << qint64(callbackId);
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

InsteonDevicePtr meter()
{
    auto device = InsteonDevicePtr::create(InsteonAddress(0x0A, 0x0B, 0x0C));
    device->setCategory(0x09, 0x07);
    return device;
}
} // namespace

// The iMeter reset dialog against a modem proxy: the request it sends and how answers end it.
class TestIMeterResetDialog : public QObject
{
    Q_OBJECT
private slots:
    void isIMeter_data();
    void isIMeter();
    void sendsResetAndClosesOnSuccess();
    void failureKeepsItOpen();
};

void TestIMeterResetDialog::isIMeter_data()
{
    QTest::addColumn<int>("cat");
    QTest::addColumn<int>("subCat");
    QTest::addColumn<bool>("meter");
    QTest::newRow("iMeter") << 0x09 << 0x07 << true;
    QTest::newRow("other energy device") << 0x09 << 0x08 << false;
    QTest::newRow("dimmer") << 0x01 << 0x07 << false;
}

void TestIMeterResetDialog::isIMeter()
{
    QFETCH(int, cat);
    QFETCH(int, subCat);
    QFETCH(bool, meter);
    auto device = InsteonDevicePtr::create(InsteonAddress(1, 2, 3));
    device->setCategory(uchar(cat), uchar(subCat));
    QCOMPARE(IMeterResetDialog::isIMeter(device), meter);
}

void TestIMeterResetDialog::sendsResetAndClosesOnSuccess()
{
    PLMProxy proxy(4);
    QSignalSpy sent(&proxy, &PLMProxy::transmit);
    auto* dialog = new IMeterResetDialog(&proxy, meter());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<IMeterResetDialog> alive(dialog);
    dialog->show();
    auto* button = dialog->findChild<QPushButton*>("resetButton");
    button->click();
    button->click();
    QCOMPARE(sent.count(), 2);
    QCOMPARE(dialog->findChild<QLabel*>("label")->text(), QStringLiteral("Resetting iMeter Counter..."));
    const Request first = readRequest(sent.at(0).at(1).toByteArray());
    const Request second = readRequest(sent.at(1).at(1).toByteArray());
    QCOMPARE(first.command.toAddress().toString(), QStringLiteral("0A.0B.0C"));
    QCOMPARE(int(first.command.command1()), 0x82);
    QCOMPARE(int(first.command.command2()), 0x00);
    QCOMPARE(int(first.command.flags()), 0x0F);
    QCOMPARE(first.command.data(), QByteArray());
    QCOMPARE(first.cmd1, 0x82);
    QCOMPARE(first.cmd2, 0x00);
    QCOMPARE(first.data, QByteArray());
    QVERIFY(first.id != second.id);

    proxy.receivePlmMessage(answer(true, quint64(first.id)));
    QTRY_VERIFY(!alive);
    // The second request was withdrawn: its late answer finds no callback.
    QCOMPARE(proxy.removeCallback(quint64(second.id)), 0);
    proxy.receivePlmMessage(answer(true, quint64(second.id)));
}

void TestIMeterResetDialog::failureKeepsItOpen()
{
    PLMProxy proxy(4);
    QSignalSpy sent(&proxy, &PLMProxy::transmit);
    IMeterResetDialog dialog(&proxy, meter());
    dialog.show();
    dialog.findChild<QPushButton*>("resetButton")->click();
    const Request request = readRequest(sent.at(0).at(1).toByteArray());
    proxy.receivePlmMessage(answer(false, quint64(request.id)));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.findChild<QLabel*>("label")->text(), QStringLiteral("Could not reset counter."));
}

QTEST_MAIN(TestIMeterResetDialog)
#include "tst_imeterresetdialog.moc"
