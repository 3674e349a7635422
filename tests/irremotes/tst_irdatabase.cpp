#include "databasepeer.h"

#include "deviceeditwidget.h"
#include "irdatabase.h"
#include "manufacturerinputdialog.h"
#include "shared/ccfvalue.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/metatypes.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace Nortavex;

namespace
{

// Runs when the next modal dialog of that type shows, while the code that opened it waits.
template <typename Dialog> void whenShown(std::function<void(Dialog*)> handle)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, handle] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        handle(dialog);
    });
    timer->start();
}

QStringList comboItems(QInputDialog* dialog)
{
    auto combo = dialog->findChild<QComboBox*>();
    QStringList out;
    for (int i = 0; combo && i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// The manufacturer, then the model, then the message box that ends the submission.
void answerSubmission(const QString& manufacturer, const QString& model, QString* boxTitle)
{
    whenShown<ManufacturerInputDialog>([manufacturer, model, boxTitle](ManufacturerInputDialog* dialog) {
        dialog->setTextValue(manufacturer);
        dialog->accept();
        whenShown<QInputDialog>([model, boxTitle](QInputDialog* modelDialog) {
            modelDialog->setTextValue(model);
            modelDialog->accept();
            whenShown<QMessageBox>([boxTitle](QMessageBox* box) {
                *boxTitle = box->windowTitle();
                box->button(QMessageBox::Ok)->click();
            });
        });
    });
}

// How the service's form parser reads a body: "+" is a space, then percent escapes.
QByteArray formValue(const QByteArray& body, const QByteArray& name)
{
    for (const QByteArray& item : body.split('&')) {
        if (item.startsWith(name + '=')) {
            QByteArray value = item.mid(name.size() + 1);
            value.replace('+', ' ');
            return QByteArray::fromPercentEncoding(value);
        }
    }
    return QByteArray();
}

} // namespace

class TestIrDatabase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void urls();
    void replies_data();
    void replies();
    void manufacturerDialogFromPeer_data();
    void manufacturerDialogFromPeer();
    void submissionBody();
    void submissionThroughEditor_data();
    void submissionThroughEditor();
    void cancelledSubmissionSendsNothing();

private:
    DatabasePeer* m_server = nullptr;
};

void TestIrDatabase::initTestCase()
{
    registerMetaTypes();
    m_server = new DatabasePeer(this);
    QVERIFY(m_server->start());
    IrDatabase::Defaults::instance().host = databaseHost(*m_server);
}

void TestIrDatabase::urls()
{
    QCOMPARE(IrDatabase::url(QStringLiteral("manufacturers.php")).toString(),
        QStringLiteral("http://%1/irdb/manufacturers.php").arg(databaseHost(*m_server)));
    QCOMPARE(IrDatabase::url(QStringLiteral("devices.php"), { { "id", "12" }, { "dt", "3" } }).toString(),
        QStringLiteral("http://%1/irdb/devices.php?id=12&dt=3").arg(databaseHost(*m_server)));
}

void TestIrDatabase::replies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("array") << QByteArray(R"([{"name":"Sony","id":1},{"name":"LG"}])") << true
                           << QStringList { "Sony", "LG" };
    QTest::newRow("object at top level") << QByteArray(R"({"name":"Sony"})") << true << QStringList();
    QTest::newRow("empty body") << QByteArray() << false << QStringList();
    QTest::newRow("not json") << QByteArray("<html>") << false << QStringList();
}

void TestIrDatabase::replies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, parsed);
    QFETCH(QStringList, names);
    QList<QVariantMap> objects;
    QCOMPARE(IrDatabase::parseList(body, &objects), parsed);
    QStringList got;
    for (const QVariantMap& object : objects)
        got << object.value(QStringLiteral("name")).toString();
    QCOMPARE(got, names);
}

void TestIrDatabase::manufacturerDialogFromPeer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("names") << 200 << QByteArray(R"([{"name":"Sony"},{"name":"Philips"}])")
                           << QStringList { "Sony", "Philips" };
    QTest::newRow("server error keeps the placeholder") << 500 << QByteArray() << QStringList { "asdf" };
    QTest::newRow("object at top level") << 200 << QByteArray(R"({"name":"Sony"})") << QStringList();
}

void TestIrDatabase::manufacturerDialogFromPeer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, offered);
    m_server->setAnswer("/irdb/manufacturers", databaseAnswer(status, body));
    const int before = m_server->requests().size();
    QStringList seen;
    bool requested = false;
    whenShown<ManufacturerInputDialog>([&](ManufacturerInputDialog* dialog) {
        requested = QTest::qWaitFor([&] { return m_server->requests().size() > before; });
        // The answer follows the request; give it the loop. A wrong list shows in `seen` below.
        (void)QTest::qWaitFor([&] { return comboItems(dialog) == offered; }, 2000);
        seen = comboItems(dialog);
        dialog->setTextValue(QStringLiteral("Acme"));
        dialog->accept();
    });
    QCOMPARE(ManufacturerInputDialog::getManufacturer(nullptr, QStringLiteral("T"), QStringLiteral("L")),
        QStringLiteral("Acme"));
    QVERIFY2(requested, "the dialog never asked the database for its names");
    QCOMPARE(seen, offered);
    QCOMPARE(m_server->requests().last().method, QByteArray("GET"));
    QCOMPARE(m_server->requests().last().target, QByteArray("/irdb/manufacturers"));
}

void TestIrDatabase::submissionBody()
{
    const QByteArray body = IrDatabase::submissionBody(
        QStringLiteral("Acme"), QStringLiteral("M 1"), { { QStringLiteral("A+B"), QStringLiteral("X") } });
    QCOMPARE(body,
        QByteArray("codes=%7B%0A%20%20%20%20%22codes%22:%20[%0A%20%20%20%20%20%20%20%20%7B%0A"
                   "%20%20%20%20%20%20%20%20%20%20%20%20%22code%22:%20%22X%22,%0A"
                   "%20%20%20%20%20%20%20%20%20%20%20%20%22name%22:%20%22A%2BB%22%0A"
                   "%20%20%20%20%20%20%20%20%7D%0A%20%20%20%20],%0A"
                   "%20%20%20%20%22dev_name%22:%20%22M%201%22,%0A"
                   "%20%20%20%20%22man_name%22:%20%22Acme%22%0A%7D%0A"));
    // A form decoder gives the "+" back.
    const QJsonObject document = QJsonDocument::fromJson(formValue(body, "codes")).object();
    QCOMPARE(document.value(QStringLiteral("codes"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("name"))
                 .toString(),
        QStringLiteral("A+B"));
    // Without buttons "codes" is an empty array.
    const QJsonObject empty = QJsonDocument::fromJson(
        formValue(IrDatabase::submissionBody(QStringLiteral("a"), QStringLiteral("b"), {}), "codes"))
                                  .object();
    QVERIFY(empty.value(QStringLiteral("codes")).isArray());
    QVERIFY(empty.value(QStringLiteral("codes")).toArray().isEmpty());
}

void TestIrDatabase::submissionThroughEditor_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("box");
    QTest::newRow("accepted") << 200 << "Codes Submitted";
    QTest::newRow("server error") << 500 << "Submit failed";
}

void TestIrDatabase::submissionThroughEditor()
{
    QFETCH(int, status);
    QFETCH(QString, box);
    m_server->setAnswer("/irdb/manufacturers", databaseAnswer(200, "[]"));
    m_server->setAnswer("/irdb/submit.php", databaseAnswer(status, "ignored"));
    Device device;
    device.setName(QStringLiteral("TV"));
    CCFValue value;
    value.setOddCCF(QStringLiteral("0000 006D"));
    value.setRepeats(2);
    auto plus = new Control(&device);
    plus->setName(QStringLiteral("Vol +"));
    plus->setDconfig(value.serialize());
    auto power = new Control(&device);
    power->setName(QStringLiteral("Power"));
    power->setDconfig(QStringLiteral("stored as is"));
    DeviceEditWidget editor(nullptr, nullptr, &device);
    QString boxTitle;
    answerSubmission(QStringLiteral("Acme Co"), QStringLiteral("TV-1"), &boxTitle);
    editor.findChild<QPushButton*>(QStringLiteral("exportToWebButton"))->click();
    QTRY_COMPARE(boxTitle, box);
    const ZandorTest::HttpRequest request = m_server->requests().last();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/irdb/submit.php"));
    QCOMPARE(request.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.body,
        IrDatabase::submissionBody(QStringLiteral("Acme Co"), QStringLiteral("TV-1"),
            { { QStringLiteral("Vol +"), value.serialize() },
                { QStringLiteral("Power"), QStringLiteral("stored as is") } }));
    const QJsonObject document = QJsonDocument::fromJson(formValue(request.body, "codes")).object();
    QCOMPARE(document.value(QStringLiteral("man_name")).toString(), QStringLiteral("Acme Co"));
    QCOMPARE(document.value(QStringLiteral("dev_name")).toString(), QStringLiteral("TV-1"));
    const QJsonArray codes = document.value(QStringLiteral("codes")).toArray();
    QCOMPARE(codes.size(), 2);
    QCOMPARE(codes.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Vol +"));
    QCOMPARE(codes.at(0).toObject().value(QStringLiteral("code")).toString(), value.serialize());
}

void TestIrDatabase::cancelledSubmissionSendsNothing()
{
    m_server->setAnswer("/irdb/manufacturers", databaseAnswer(200, "[]"));
    m_server->setAnswer("/irdb/submit.php", databaseAnswer(200, ""));
    Device device;
    DeviceEditWidget editor(nullptr, nullptr, &device);
    auto submissions = [this] {
        int count = 0;
        for (const auto& request : m_server->requests())
            count += request.target == "/irdb/submit.php";
        return count;
    };
    const int before = submissions();
    // Cancelling the manufacturer question, then the model question.
    whenShown<ManufacturerInputDialog>([](ManufacturerInputDialog* dialog) { dialog->reject(); });
    editor.findChild<QPushButton*>(QStringLiteral("exportToWebButton"))->click();
    whenShown<ManufacturerInputDialog>([](ManufacturerInputDialog* dialog) {
        dialog->setTextValue(QStringLiteral("Acme"));
        dialog->accept();
        whenShown<QInputDialog>([](QInputDialog* model) { model->reject(); });
    });
    editor.findChild<QPushButton*>(QStringLiteral("exportToWebButton"))->click();
    // A submission that goes through is the only one the server sees.
    QString boxTitle;
    answerSubmission(QStringLiteral("Acme"), QStringLiteral("M"), &boxTitle);
    editor.findChild<QPushButton*>(QStringLiteral("exportToWebButton"))->click();
    QTRY_COMPARE(boxTitle, QStringLiteral("Codes Submitted"));
    QCOMPARE(submissions(), before + 1);
}

QTEST_MAIN(TestIrDatabase)
#include "tst_irdatabase.moc"
