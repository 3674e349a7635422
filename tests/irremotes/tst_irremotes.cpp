#include "remotesfixture.h"

#include "controleditwidget.h"
#include "databasepeer.h"
#include "deviceeditwidget.h"
#include "filedialoganswer.h"
#include "importfromweb.h"
#include "irdatabase.h"
#include "irpfile.h"
#include "pluginlibrary.h"
#include "shared/devicecollection.h"
#include "shared/metatypes.h"
#include "testhost.h"
#include "uirt/uirtprotocol.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandordevice.h"
#include "zandor/izandorplugin6.h"

#include "commonui/devicemanagermodeladapter.h"
#include "commonui/devicemanagerpickerwidget.h"
#include "irbase/iccflearner.h"
#include "irbase/irdialog.h"
#include "shared/engine.h"
#include "shared/engineprivate.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

using namespace RemotesFixture;

namespace
{

// Two one-pair codes and their ZIR-4 send report on port 2 (repeats 1) and their USB-UIRT
// transmission on zone 1 (38029 Hz: carrier 0x42; 0x16 periods 145 units, 0x20 210).
const QString odd = QStringLiteral("0000 006D 0001 0000 0016 0016");
const QString even = QStringLiteral("0000 006D 0001 0000 0020 0020");

QByteArray zirReport(bool isEven)
{
    QByteArray report = bytes({ 0, 0x0E, 3, 14, 1, 2, 0x00, 0x00, 0x00, 0x6D, 0x00, 0x01, 0x00, 0x01 });
    report += isEven ? bytes({ 0x00, 0x20, 0x00, 0x20 }) : bytes({ 0x00, 0x16, 0x00, 0x16 });
    return report + QByteArray(65 - report.size(), '\0');
}

QByteArray uirtTransmission(bool isEven)
{
    QByteArray command = isEven ? bytes({ 0x36, 6, 0x42, 0x41, 0x80, 0xD2, 0x80, 0xD2 })
                                : bytes({ 0x36, 6, 0x42, 0x41, 0x80, 0x91, 0x80, 0x91 });
    return command + char(Uirt::checksum(std::vector<uint8_t>(command.begin(), command.end())));
}

QByteArray takeZirTransmission(LoopbackHidPeer* peer)
{
    if (!peer || !peer->waitForReports(1))
        return QByteArray();
    const QByteArray report = peer->takeReports().value(0);
    peer->sendReport(bytes({ 0x0F, 1 }) + QByteArray(62, '\0'));
    return report;
}

// Runs when the next modal dialog of that type shows, while the code that opened it waits.
// With a class name, only a dialog of that class is taken: a handler armed for a plain
// QDialog must not take a file dialog that another handler is waiting for.
template <typename Dialog>
void whenShown(std::function<void(Dialog*)> handle, const char* className = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, handle, className] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || (className && !dialog->inherits(className)))
            return;
        timer->stop();
        timer->deleteLater();
        handle(dialog);
    });
    timer->start();
}

void answerFileDialog(const QString& path)
{
    whenShown<QFileDialog>([path](QFileDialog* dialog) {
        ZandorTest::acceptFileDialog(dialog, path);
    });
}

QModelIndex findRow(const QAbstractItemModel* model, quint64 id, const QModelIndex& parent = QModelIndex())
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(DeviceManagerModelAdapter::TypeRole).toInt() == DMObject::CONTROL
            && index.data(DeviceManagerModelAdapter::IdRole).toULongLong() == id)
            return index;
        const QModelIndex below = findRow(model, id, index);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

// Picks the output in the output dialog once its tree has loaded (0: cancel).
void answerOutputDialog(quint64 output, bool* sawDisabledOk = nullptr)
{
    whenShown<QDialog>(
        [output, sawDisabledOk](QDialog* dialog) {
            auto tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            auto ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
            auto cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"));
            if (!tree || !ok || !cancel) {
                QTest::qFail("the output dialog has no treeView, okButton or cancelButton", __FILE__,
                    __LINE__);
                dialog->reject();
                return;
            }
            if (sawDisabledOk)
                *sawDisabledOk = !ok->isEnabled();
            if (!output) {
                cancel->click();
                return;
            }
            QModelIndex index;
            if (!QTest::qWaitFor([&] { return (index = findRow(tree->model(), output)).isValid(); })) {
                QTest::qFail("the output to pick never showed in the output dialog", __FILE__, __LINE__);
                dialog->reject();
                return;
            }
            QMetaObject::invokeMethod(dialog, "on_treeView_clicked", Q_ARG(QModelIndex, index));
            ok->click();
        },
        "OutputSelectorDialog");
}

} // namespace

class TestIRRemotes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void buttonSendsThroughZirPort();
    void buttonSendsThroughUirtZone();
    void failuresSendNothing();
    void identityAndForms();
    void irpLines_data();
    void irpLines();
    void irpExportLines();
    void deviceEditorFiles();
    void massAssign();
    void importWizard();
    void importWizardWithoutOutputs();
    void importWizardSaysWhyNothingComes_data();
    void importWizardSaysWhyNothingComes();
    void controlEditorStoresButton();
    void controlEditorWithoutOutput();
    void controlEditorLearnAndBench();
    void controlEditorWithoutLearners();
};

void TestIRRemotes::initTestCase()
{
    registerMetaTypes();
    DeviceManagerRuntime::defaults().valueSaveDelayMs = 10;
    qputenv("ZANDOR_UIRT_TIMEOUT_MS", "300");
}

void TestIRRemotes::buttonSendsThroughZirPort()
{
    Rig e;
    QVERIFY(e.start());
    const quint64 button
        = e.addButton(QStringLiteral("Power"), e.output(QStringLiteral("port_2")), odd, even, 1);
    QVERIFY(button);
    // Whatever the value, each request sends once: odd, even, odd.
    for (const QString& value : { QStringLiteral("0"), QStringLiteral("1"), QString() })
        e.dm()->changeControlValue(button, value, QStringLiteral("tester"));
    QCOMPARE(takeZirTransmission(e.zirPeer()), zirReport(false));
    QCOMPARE(takeZirTransmission(e.zirPeer()), zirReport(true));
    QCOMPARE(takeZirTransmission(e.zirPeer()), zirReport(false));
}

void TestIRRemotes::buttonSendsThroughUirtZone()
{
    Rig e;
    QVERIFY(e.start());
    const quint64 button = e.addButton(QStringLiteral("Mute"), e.output(QStringLiteral("Z1")), odd, even, 1);
    QVERIFY(button);
    e.uirt.takeCommands();
    for (int i = 0; i < 3; ++i)
        e.dm()->changeControlValue(button, QStringLiteral("1"), QStringLiteral("tester"));
    QVERIFY(e.uirt.waitForCommands(3));
    QCOMPARE(e.uirt.takeCommands(),
        (QList<QByteArray> { uirtTransmission(false), uirtTransmission(true), uirtTransmission(false) }));
}

void TestIRRemotes::failuresSendNothing()
{
    Rig e;
    QVERIFY(e.start());
    const quint64 good
        = e.addButton(QStringLiteral("Good"), e.output(QStringLiteral("port_2")), odd, even, 1);
    // A button without a readable code, and one whose output is not a number.
    Control broken;
    broken.setName(QStringLiteral("Broken"));
    broken.setDeviceId(e.remoteId);
    broken.setDtype(Control::BUTTON);
    broken.setDconfig(QStringLiteral("no code"));
    broken.setInternalId(QString::number(e.output(QStringLiteral("port_2"))));
    const quint64 brokenId = e.dm()->addControl(broken, QString())->id();
    const quint64 nowhere = e.addButton(QStringLiteral("Nowhere"), 0, odd, even, 1);
    Control* stored = e.dm()->storage()->control(nowhere);
    Control renamed(*stored);
    renamed.setInternalId(QStringLiteral("not a number"));
    QVERIFY(e.dm()->updateControl(renamed, QString()));

    // A front end's half sends nothing either.
    QString error;
    IZandorPlugin6* plugin
        = ZandorTest::PluginLibrary::load(QStringLiteral(ZANDOR_PLUGIN_DIR "/libirremotes.so"), &error);
    QVERIFY2(plugin, qPrintable(error));
    ZandorTest::FrontEndHost front(QStringLiteral("front|tester"));
    QCOMPARE(front.addDevices(plugin), 1);
    QVERIFY(front.initDevice(RemotesId));
    DeviceCollection* frontCollection = front.device(RemotesId)->componentManager()->deviceCollection();
    ComponentList copy { ComponentPtr(
        new Component(*e.dm()->storage()->component(e.dm()->storage()->device(e.remoteId)->componentId()))) };
    auto tv = new Device(*e.dm()->storage()->device(e.remoteId), copy.first().data());
    new Control(*e.dm()->storage()->control(good), tv);
    frontCollection->loadComponents(copy);
    frontCollection->onChangeControlValueRequest(good, QStringLiteral("1"), QString());

    QTest::ignoreMessage(QtDebugMsg, "IDComponentManager::requestValueChange / Could not parse CCF value");
    e.dm()->changeControlValue(brokenId, QStringLiteral("1"), QString());
    e.dm()->changeControlValue(nowhere, QStringLiteral("1"), QString());
    e.dm()->changeControlValue(good, QStringLiteral("1"), QString());
    // The first transmission is the good button's first (odd) code: nothing went before it.
    QCOMPARE(takeZirTransmission(e.zirPeer()), zirReport(false));
}

void TestIRRemotes::identityAndForms()
{
    QString error;
    IZandorPlugin6* plugin
        = ZandorTest::PluginLibrary::load(QStringLiteral(ZANDOR_PLUGIN_DIR "/libirremotes.so"), &error);
    QVERIFY2(plugin, qPrintable(error));
    ZandorTest::TestHost host;
    QVERIFY(host.loadPlugin(plugin));
    auto device = host.frontEnd()->device(RemotesId);
    QCOMPARE(device->name(), QStringLiteral("IR Devices Plugin"));
    QVERIFY(device->actions().isEmpty());
    QVERIFY(!device->hasCCFLearner());
    IZandorComponentManager* manager = device->componentManager();
    Component component;
    component.setId(77);
    Device remote;
    remote.setId(78);
    Control button;
    for (DMObject* object : { static_cast<DMObject*>(&component), static_cast<DMObject*>(&remote),
             static_cast<DMObject*>(&button) })
        QCOMPARE(int(manager->flags(object)), 510);
    // Two calls of devices() give two distinct devices with their own managers.
    auto other = plugin->devices(nullptr).value(0);
    QVERIFY(other && other.data() != device.data() && other->componentManager() != manager);

    // A new button appears at once, without a form.
    QSignalSpy controls(manager, &IZandorComponentManager::createControl);
    QVERIFY(!manager->newControl(&remote, nullptr));
    QCOMPARE(controls.count(), 1);
    const ControlPtr created = controls.at(0).at(0).value<ControlPtr>();
    QCOMPARE(created->name(), QStringLiteral("New Code"));
    QCOMPARE(created->dtype(), 3);
    QCOMPARE(created->deviceId(), quint64(78));

    // The new-device form: an empty name is refused, one space is a name.
    QSignalSpy devices(manager, &IZandorComponentManager::createDevice);
    QPointer<QWidget> form = manager->newDevice(&component, nullptr);
    QVERIFY(form);
    auto timer = new QTimer(form);
    connect(timer, &QTimer::timeout, [timer] {
        if (auto box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer->stop();
            QCOMPARE(box->text(), QStringLiteral("The name of a device cannot be empty."));
            box->button(QMessageBox::Ok)->click();
        }
    });
    timer->start(10);
    form->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    QCOMPARE(devices.count(), 0);
    form->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral(" "));
    form->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    QCOMPARE(devices.count(), 1);
    const DevicePtr made = devices.at(0).at(0).value<DevicePtr>();
    QCOMPARE(made->name(), QStringLiteral(" "));
    QCOMPARE(made->componentId(), quint64(77));
    QCOMPARE(made->status(), Device::OK);
    QTRY_VERIFY(!form);
}

void TestIRRemotes::irpLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("evenCode");
    QTest::addColumn<QString>("oddCode");
    QTest::addColumn<int>("repeats");
    QTest::newRow("exported line") << QByteArray("Vol%20%2B  0000%20006D 2\r\n") << true << "Vol +"
                                   << ""
                                   << "0000 006D" << 2;
    QTest::newRow("plus reads as space") << QByteArray("Power 0000+0001 0000+0001 1\r\n") << true << "Power"
                                         << "0000 0001"
                                         << "0000 0001" << 1;
    QTest::newRow("three parts skipped") << QByteArray("a b c\r\n") << false << ""
                                         << ""
                                         << "" << 0;
    QTest::newRow("five parts: first four") << QByteArray("a b c 3 extra\r\n") << true << "a"
                                            << "b"
                                            << "c" << 3;
    QTest::newRow("repeats not a number") << QByteArray("a b c x\r\n") << true << "a"
                                          << "b"
                                          << "c" << 0;
    QTest::newRow("utf-8 name") << QByteArray("Lautst%C3%A4rke  0000 0\r\n") << true << "Lautst\u00e4rke"
                                << ""
                                << "0000" << 0;
}

void TestIRRemotes::irpLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, read);
    QFETCH(QString, name);
    QFETCH(QString, evenCode);
    QFETCH(QString, oddCode);
    QFETCH(int, repeats);
    IrpFile::Button button;
    QCOMPARE(IrpFile::parseButtonLine(line, &button), read);
    if (!read)
        return;
    QCOMPARE(button.name, name);
    QCOMPARE(button.even, evenCode);
    QCOMPARE(button.odd, oddCode);
    QCOMPARE(button.repeats, repeats);
}

void TestIRRemotes::irpExportLines()
{
    QCOMPARE(IrpFile::headerLine(QStringLiteral("Living room TV")),
        QByteArray("Living%20room%20TV UNKNOWN Generic NA 0  \r\n"));
    IrpFile::Button button { QStringLiteral("Vol +"), QString(), QStringLiteral("0000 006D"), 2 };
    QCOMPARE(IrpFile::buttonLine(button), QByteArray("Vol%20%2B  0000%20006D 2\r\n"));
    // Unreserved characters stay; everything else is escaped in upper case.
    QCOMPARE(IrpFile::encodeField(QStringLiteral("a-Z.0_~/+\u00e4")), QByteArray("a-Z.0_~%2F%2B%C3%A4"));
    // What is written reads back.
    IrpFile::Button back;
    QVERIFY(IrpFile::parseButtonLine(IrpFile::buttonLine(button), &back));
    QCOMPARE(back.name, button.name);
    QCOMPARE(back.odd, button.odd);
    QCOMPARE(back.repeats, 2);
}

void TestIRRemotes::deviceEditorFiles()
{
    Rig e;
    QVERIFY(e.start());
    Device renamed(*e.dm()->storage()->device(e.remoteId));
    renamed.setName(QStringLiteral("Living room TV"));
    QVERIFY(e.dm()->updateDevice(renamed, QString()));
    QVERIFY(e.addButton(QStringLiteral("Vol +"), e.output(QStringLiteral("port_2")),
        QStringLiteral("0000 006D"), QString(), 2));
    IZandorComponentManager* manager
        = e.f->engine->pluginManager()->device(RemotesId, true)->componentManager();
    QScopedPointer<QWidget> editor(manager->editDevice(e.dm()->storage()->device(e.remoteId), nullptr));
    QVERIFY(editor);

    // Export: the golden file.
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("tv.irp"));
    whenShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
    answerFileDialog(exported);
    editor->findChild<QPushButton*>(QStringLiteral("exportToIRP"))->click();
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
        QByteArray("Living%20room%20TV UNKNOWN Generic NA 0  \r\nVol%20%2B  0000%20006D 2\r\n"));

    // Import: a header that looks like a button, a skipped line, a "+" code; the picked output.
    const QString imported = dir.filePath(QStringLiteral("in.irp"));
    QFile in(imported);
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(
        "Header 0000 0000 1\r\nPower 0000+0001 0000+0001 1\r\nshort line\r\nVol%20%2B  0000%20006D x\r\n");
    in.close();
    const quint64 output = e.output(QStringLiteral("Z1"));
    bool okDisabled = false;
    answerFileDialog(imported);
    answerOutputDialog(output, &okDisabled);
    editor->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    QVERIFY(okDisabled);
    QTRY_COMPARE(e.dm()->storage()->device(e.remoteId)->controls().size(), 3);
    QStringList got;
    for (Control* control : e.dm()->storage()->device(e.remoteId)->controls()) {
        if (control->name() == QLatin1String("Vol +") && control->internalId() != QString::number(output))
            continue; // the button that was there before
        CCFValue value;
        QVERIFY(value.deserialize(control->dconfig()));
        QCOMPARE(control->dtype(), 3);
        got << control->name() + QLatin1Char('|') + value.evenCCF(true) + QLatin1Char('|')
                + value.oddCCF(true) + QLatin1Char('|') + QString::number(value.repeats()) + QLatin1Char('|')
                + control->internalId();
    }
    const QString out = QString::number(output);
    QCOMPARE(got, (QStringList { "Power|0000 0001|0000 0001|1|" + out, "Vol +||0000 006D|0|" + out }));

    // A cancelled output dialog adds nothing.
    answerFileDialog(imported);
    answerOutputDialog(0);
    editor->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    QCoreApplication::processEvents();
    QCOMPARE(e.dm()->storage()->device(e.remoteId)->controls().size(), 3);
}

void TestIRRemotes::massAssign()
{
    Rig e;
    QVERIFY(e.start());
    const quint64 first
        = e.addButton(QStringLiteral("One"), e.output(QStringLiteral("port_2")), odd, even, 1);
    const quint64 second = e.addButton(QStringLiteral("Two"), 0, odd, even, 1);
    IZandorComponentManager* manager
        = e.f->engine->pluginManager()->device(RemotesId, true)->componentManager();
    // The editor works on the window's own copies, as in the device manager window.
    Device shown(*e.dm()->storage()->device(e.remoteId));
    for (Control* control : e.dm()->storage()->device(e.remoteId)->controls())
        new Control(*control, &shown);
    QScopedPointer<QWidget> editor(manager->editDevice(&shown, nullptr));
    const quint64 zone = e.output(QStringLiteral("Z1"));
    answerOutputDialog(zone);
    editor->findChild<QPushButton*>(QStringLiteral("pushButton_2"))->click();
    QTRY_COMPARE(e.dm()->storage()->control(first)->internalId(), QString::number(zone));
    QTRY_COMPARE(e.dm()->storage()->control(second)->internalId(), QString::number(zone));
    // The codes stay; a press now goes to the USB-UIRT zone.
    e.uirt.takeCommands();
    e.dm()->changeControlValue(second, QStringLiteral("1"), QString());
    QVERIFY(e.uirt.waitForCommands(1));
    QCOMPARE(e.uirt.takeCommands(), QList<QByteArray> { uirtTransmission(false) });
}

// The tree row of an object (controls by id, other kinds by type and id).
QModelIndex findObject(
    const QAbstractItemModel* model, int type, quint64 id, const QModelIndex& parent = QModelIndex())
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(DeviceManagerModelAdapter::TypeRole).toInt() == type
            && index.data(DeviceManagerModelAdapter::IdRole).toULongLong() == id)
            return index;
        const QModelIndex below = findObject(model, type, id, index);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

QStringList texts(QListWidget* list)
{
    QStringList out;
    for (int i = 0; list && i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

void TestIRRemotes::importWizard()
{
    Rig e;
    QVERIFY(e.start());
    DatabasePeer server;
    QVERIFY(server.start());
    // The service is found as an installation names it, through the host's settings: the plug-in
    // device hands them to its copy of the forms at init, the test to the copy it links.
    QVERIFY(e.f->settings->setIrCodeDatabaseHost(databaseHost(server)));
    IrDatabase::setSettings(e.f->settings.get());
    IrDatabase::Defaults::instance().retryMs = 20;
    // The first device-types request fails and is made again; an empty body changes nothing.
    server.enqueueFor("/irdb/device_types.php", databaseAnswer(500, ""));
    server.setAnswer("/irdb/device_types.php",
        databaseAnswer(200, R"([{"id":3,"name":"TV"},{"id":5,"name":"Amplifier"}])"));
    server.setAnswer("/irdb/manufacturers.php",
        databaseAnswer(200, R"([{"id":12,"name":"Sony"},{"id":"x7","name":"LG"}])"));
    server.setAnswer("/irdb/devices.php", databaseAnswer(200, R"([{"id":7,"name":"KDL-40"}])"));
    CCFValue code;
    code.setOddCCF(odd);
    code.setRepeats(1);
    QByteArray codes = "[";
    for (int i = 1; i <= 5; ++i)
        codes += (i > 1 ? "," : "") + QByteArray(R"({"name":"B)") + QByteArray::number(i) + R"(","code":)"
            + QJsonDocument(QJsonArray { code.serialize() }).toJson(QJsonDocument::Compact).mid(1).chopped(1)
            + "}";
    codes += "]";
    server.setAnswer("/irdb/codes.php", databaseAnswer(200, codes));

    Device shown(*e.dm()->storage()->device(e.remoteId));
    DeviceEditWidget editor(e.f->engine.get(), e.f->engine->privateHost(), &shown);
    editor.findChild<QPushButton*>(QStringLiteral("addIRCodes"))->click();
    auto wizard = editor.findChild<ImportFromWeb*>();
    QVERIFY(wizard);
    QVERIFY(wizard->isVisible());
    auto pages = wizard->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    auto next2 = wizard->findChild<QPushButton*>(QStringLiteral("nextButton2"));
    auto ok = wizard->findChild<QPushButton*>(QStringLiteral("nextButton1"));
    auto tree = wizard->findChild<QTreeView*>(QStringLiteral("locationTree"));
    QCOMPARE(pages->currentIndex(), 1);
    QVERIFY(!next2->isEnabled());

    // Output page: a device keeps Next off, a control turns it on, a double click goes on.
    const quint64 output = e.output(QStringLiteral("port_2"));
    QModelIndex controlRow;
    QTRY_VERIFY((controlRow = findObject(tree->model(), DMObject::CONTROL, output)).isValid());
    const QModelIndex deviceRow = controlRow.parent();
    QMetaObject::invokeMethod(wizard, "on_locationTree_clicked", Q_ARG(QModelIndex, deviceRow));
    QVERIFY(!next2->isEnabled());
    tree->setCurrentIndex(controlRow);
    QMetaObject::invokeMethod(wizard, "on_locationTree_doubleClicked", Q_ARG(QModelIndex, controlRow));
    QVERIFY(next2->isEnabled());
    QCOMPARE(pages->currentIndex(), 0);

    // Device types: a failure, then the list with "All" first; manufacturers without "dt".
    auto types = wizard->findChild<QComboBox*>(QStringLiteral("deviceTypes"));
    QTRY_COMPARE(types->count(), 3);
    QCOMPARE(types->itemText(0), QStringLiteral("All"));
    auto manufacturers = wizard->findChild<QListWidget*>(QStringLiteral("manufacturers"));
    QTRY_COMPARE(texts(manufacturers), (QStringList { "Sony", "LG" }));
    auto targets = [&server](const QByteArray& path) {
        QList<QByteArray> out;
        for (const auto& request : server.requests())
            if (request.target.startsWith(path))
                out << request.target;
        return out;
    };
    QCOMPARE(targets("/irdb/device_types.php").size(), 2);
    QCOMPARE(targets("/irdb/manufacturers.php").last(), QByteArray("/irdb/manufacturers.php"));
    // Emptied here so that the refill shows the reply for the new type has been handled.
    manufacturers->clear();
    types->setCurrentIndex(1);
    QTRY_COMPARE(texts(manufacturers), (QStringList { "Sony", "LG" }));
    QCOMPARE(targets("/irdb/manufacturers.php").last(), QByteArray("/irdb/manufacturers.php?dt=3"));

    // Manufacturer, device, codes.
    manufacturers->setCurrentRow(0);
    auto devices = wizard->findChild<QListWidget*>(QStringLiteral("devices"));
    QTRY_COMPARE(texts(devices), QStringList { "KDL-40" });
    QCOMPARE(targets("/irdb/devices.php").last(), QByteArray("/irdb/devices.php?id=12&dt=3"));
    devices->setCurrentRow(0);
    auto codeList = wizard->findChild<QListWidget*>(QStringLiteral("codes"));
    QTRY_COMPARE(codeList->count(), 5);
    QCOMPARE(targets("/irdb/codes.php").last(), QByteArray("/irdb/codes.php?id=7"));
    QVERIFY(ok->isEnabled());
    auto toggle = wizard->findChild<QPushButton*>(QStringLiteral("toggleSelection"));
    toggle->click();
    QVERIFY(!ok->isEnabled());
    toggle->click();
    QVERIFY(ok->isEnabled());

    // Test IR Code: nothing without a current code, then the code reaches the output.
    auto test = wizard->findChild<QPushButton*>(QStringLiteral("testIRCode"));
    codeList->setCurrentItem(nullptr);
    test->click();
    codeList->setCurrentRow(1);
    test->click();
    QCOMPARE(takeZirTransmission(e.zirPeer()), zirReport(false));

    // Three of five ticked: exactly those, in order, with the chosen output.
    codeList->item(1)->setCheckState(Qt::Unchecked);
    codeList->item(3)->setCheckState(Qt::Unchecked);
    QPointer<ImportFromWeb> alive(wizard);
    ok->click();
    QTRY_COMPARE(e.dm()->storage()->device(e.remoteId)->controls().size(), 3);
    QStringList added;
    for (Control* control : e.dm()->storage()->device(e.remoteId)->controls()) {
        QCOMPARE(control->internalId(), QString::number(output));
        QCOMPARE(control->dconfig(), code.serialize());
        QCOMPARE(control->dtype(), 3);
        added << control->name();
    }
    QCOMPARE(added, (QStringList { "B1", "B3", "B5" }));
    QTRY_VERIFY(!alive);
    IrDatabase::Defaults::instance() = IrDatabase::Defaults();
}

void TestIRRemotes::importWizardSaysWhyNothingComes_data()
{
    QTest::addColumn<bool>("hostSet");
    QTest::newRow("no database host set") << false;
    QTest::newRow("database does not answer") << true;
}

void TestIRRemotes::importWizardSaysWhyNothingComes()
{
    // Without a database to ask, the wizard says so and where the host is set, instead of asking
    // again every second in silence; the log gets one row for it, not one per attempt.
    QFETCH(bool, hostSet);
    Rig e;
    QVERIFY(e.start());
    DatabasePeer server;
    QVERIFY(server.start());
    server.setAnswer("/irdb/device_types.php", databaseAnswer(500, ""));
    if (hostSet)
        QVERIFY(e.f->settings->setIrCodeDatabaseHost(databaseHost(server)));
    IrDatabase::setSettings(e.f->settings.get());
    IrDatabase::Defaults::instance().retryMs = 20;
    IrDatabase::Defaults::instance().longestRetryMs = 40;
    auto cleanup = qScopeGuard([] { IrDatabase::Defaults::instance() = IrDatabase::Defaults(); });
    QSignalSpy logged(e.f->engine.get(), &Engine::logSent);
    auto rows = [&logged] {
        QStringList out;
        for (const QList<QVariant>& row : logged)
            if (row.at(1).toString() == QLatin1String("IR Devices Plugin"))
                out << QString::number(row.at(0).toInt()) + QLatin1Char(' ') + row.at(2).toString();
        return out;
    };

    Device shown(*e.dm()->storage()->device(e.remoteId));
    DeviceEditWidget editor(e.f->engine.get(), e.f->engine->privateHost(), &shown);
    editor.findChild<QPushButton*>(QStringLiteral("addIRCodes"))->click();
    auto wizard = editor.findChild<ImportFromWeb*>();
    QVERIFY(wizard);
    auto status = wizard->findChild<QLabel*>(QStringLiteral("databaseStatus"));
    QVERIFY(status);
    QTRY_VERIFY(status->isVisible());
    const QString file = QDir(e.f->appDir()).filePath(QStringLiteral("installation.json"));
    if (hostSet) {
        QVERIFY2(
            status->text().startsWith(
                QStringLiteral("The infrared code database at %1 does not answer").arg(databaseHost(server))),
            qPrintable(status->text()));
        // Several attempts, one row.
        QTRY_VERIFY(server.requests().size() >= 4);
        QCOMPARE(rows().size(), 1);
        QVERIFY2(rows().first().startsWith(
                     QStringLiteral("2 ImportFromWeb::take / no answer from the infrared code database at %1")
                         .arg(databaseHost(server))),
            qPrintable(rows().first()));
        // It answers: the note goes, and the log says so once.
        server.setAnswer("/irdb/manufacturers.php", databaseAnswer(200, "[]"));
        server.setAnswer("/irdb/device_types.php", databaseAnswer(200, R"([{"id":3,"name":"TV"}])"));
        QTRY_VERIFY(!status->isVisible());
        QTRY_COMPARE(rows().size(), 2);
        QVERIFY(rows().at(1).startsWith(QStringLiteral("0 ")));
    } else {
        QCOMPARE(status->text(),
            QStringLiteral("No infrared code database host is set, so no codes can be listed. Set "
                           "\"irCodeDatabaseHost\" (host or host:port) in the installation settings file %1 "
                           "beside the programs, then open this wizard again.")
                .arg(file));
        QCOMPARE(rows(),
            QStringList { QStringLiteral("2 ImportFromWeb::send / no infrared code database host is set "
                                         "(\"irCodeDatabaseHost\" in %1).")
                              .arg(file) });
        // Shown again: asked again, still one row, and nothing went out.
        wizard->hide();
        wizard->show();
        QVERIFY(status->isVisible());
        QCOMPARE(rows().size(), 1);
        QVERIFY(server.requests().isEmpty());
    }
    wizard->close();
}

void TestIRRemotes::importWizardWithoutOutputs()
{
    EngineFixture::Fixture f;
    QVERIFY(f.engine->start());
    DatabasePeer server;
    QVERIFY(server.start());
    IrDatabase::Defaults::instance().host = databaseHost(server);
    Device remote;
    DeviceEditWidget editor(f.engine.get(), f.engine->privateHost(), &remote);
    QString title;
    whenShown<QMessageBox>([&title](QMessageBox* box) {
        title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    editor.findChild<QPushButton*>(QStringLiteral("addIRCodes"))->click();
    auto wizard = editor.findChild<ImportFromWeb*>();
    QVERIFY(wizard);
    QTRY_COMPARE(title, QStringLiteral("No CCF output device available."));
    QTRY_VERIFY(!wizard->isVisible());
    f.engine->shutdown();
    IrDatabase::Defaults::instance() = IrDatabase::Defaults();
}

namespace
{
QLineEdit* codeEdit(QWidget* editor, const char* name)
{
    return editor->findChild<QLineEdit*>(QLatin1String(name));
}

quint64 pickedId(DeviceManagerPickerWidget* picker)
{
    return picker->view()->currentIndex().data(DeviceManagerModelAdapter::IdRole).toULongLong();
}
} // namespace

void TestIRRemotes::controlEditorStoresButton()
{
    Rig e;
    QVERIFY(e.start());
    const quint64 port = e.output(QStringLiteral("port_2"));
    const quint64 zone = e.output(QStringLiteral("Z1"));
    const quint64 button = e.addButton(QStringLiteral("Power"), port, odd, even, 2);
    IZandorComponentManager* manager
        = e.f->engine->pluginManager()->device(RemotesId, true)->componentManager();
    // The window edits its own copy of the control.
    Control shown(*e.dm()->storage()->control(button));
    QScopedPointer<QWidget> editor(manager->editControl(&shown, nullptr));
    QVERIFY(editor);
    QCOMPARE(codeEdit(editor.data(), "evenEdit")->text(), even);
    QCOMPARE(codeEdit(editor.data(), "evenEdit")->cursorPosition(), 0);
    QCOMPARE(codeEdit(editor.data(), "oddEdit")->text(), odd);
    QCOMPARE(codeEdit(editor.data(), "oddEdit")->cursorPosition(), 0);
    auto repeats = editor->findChild<QSpinBox*>(QStringLiteral("repeats"));
    QCOMPARE(repeats->value(), 2);
    QCOMPARE(repeats->maximum(), 99);
    auto picker = editor->findChild<DeviceManagerPickerWidget*>();
    QTRY_COMPARE(pickedId(picker), port);

    // A device row keeps the output, a control row replaces it.
    const QModelIndex remote
        = findObject(picker->view()->model(), DMObject::DEVICE, e.dm()->storage()->control(port)->deviceId());
    QVERIFY(remote.isValid());
    picker->view()->setCurrentIndex(remote);
    const QModelIndex zoneRow = findObject(picker->view()->model(), DMObject::CONTROL, zone);
    QVERIFY(zoneRow.isValid());

    // Swapped codes, one repeat, the USB-UIRT zone: stored and sent as edited.
    codeEdit(editor.data(), "evenEdit")->setText(odd);
    codeEdit(editor.data(), "oddEdit")->setText(even);
    repeats->setValue(1);
    QSignalSpy changed(manager, &IZandorComponentManager::controlChanged);
    editor->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(1).toString(), QStringLiteral("UI"));
    const ControlPtr sent = changed.at(0).at(0).value<ControlPtr>();
    QVERIFY(sent && sent.data() != &shown && !sent->parent());
    // The device row left the output as it was.
    QCOMPARE(sent->internalId(), QString::number(port));

    picker->view()->setCurrentIndex(zoneRow);
    editor->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    QTRY_COMPARE(e.dm()->storage()->control(button)->internalId(), QString::number(zone));
    CCFValue stored;
    QVERIFY(stored.deserialize(e.dm()->storage()->control(button)->dconfig()));
    QCOMPARE(stored.evenCCF(true), odd);
    QCOMPARE(stored.oddCCF(true), even);
    QCOMPARE(stored.repeats(), 1);
    e.uirt.takeCommands();
    e.dm()->changeControlValue(button, QStringLiteral("1"), QString());
    QVERIFY(e.uirt.waitForCommands(1));
    QCOMPARE(e.uirt.takeCommands(), QList<QByteArray> { uirtTransmission(true) });
}

void TestIRRemotes::controlEditorWithoutOutput()
{
    Rig e;
    QVERIFY(e.start());
    // A new button: no code that reads and no output.
    Control fresh;
    fresh.setName(QStringLiteral("New Code"));
    fresh.setDeviceId(e.remoteId);
    fresh.setDtype(Control::BUTTON);
    fresh.setDconfig(QStringLiteral("not a code"));
    const quint64 button = e.dm()->addControl(fresh, QString())->id();
    IZandorComponentManager* manager
        = e.f->engine->pluginManager()->device(RemotesId, true)->componentManager();
    Control shown(*e.dm()->storage()->control(button));
    QScopedPointer<QWidget> editor(manager->editControl(&shown, nullptr));
    QCOMPARE(codeEdit(editor.data(), "evenEdit")->text(), QString());
    QCOMPARE(codeEdit(editor.data(), "oddEdit")->text(), QString());
    QCOMPARE(editor->findChild<QSpinBox*>(QStringLiteral("repeats"))->value(), 0);
    auto picker = editor->findChild<DeviceManagerPickerWidget*>();
    QTRY_VERIFY(picker->view()->model()->rowCount() > 0);
    QCOMPARE(pickedId(picker), quint64(0));

    codeEdit(editor.data(), "oddEdit")->setText(odd);
    editor->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    QTRY_COMPARE(e.dm()->storage()->control(button)->internalId(), QStringLiteral("0"));
    CCFValue stored;
    QVERIFY(stored.deserialize(e.dm()->storage()->control(button)->dconfig()));
    QCOMPARE(stored.oddCCF(true), odd);
    QCOMPARE(stored.evenCCF(true), QString());
}

void TestIRRemotes::controlEditorLearnAndBench()
{
    Rig e;
    QVERIFY(e.start());
    const quint64 button
        = e.addButton(QStringLiteral("Power"), e.output(QStringLiteral("port_2")), odd, even, 1);
    PluginManager* plugins = e.f->engine->pluginManager();
    const QString zirName = plugins->device(ZirId, true)->name();
    const QString uirtName = plugins->device(UirtId, true)->name();
    IZandorComponentManager* manager = plugins->device(RemotesId, true)->componentManager();
    Control shown(*e.dm()->storage()->control(button));
    QScopedPointer<QWidget> editor(manager->editControl(&shown, nullptr));
    editor->show();

    // Two learners: the choice offers both; cancelling it opens no learner.
    QStringList offered;
    whenShown<QInputDialog>([&offered](QInputDialog* dialog) {
        offered = dialog->comboBoxItems();
        dialog->reject();
    });
    editor->findChild<QPushButton*>(QStringLiteral("learnEvenButton"))->click();
    QCOMPARE(offered.size(), 2);
    QVERIFY(offered.contains(zirName) && offered.contains(uirtName));
    QVERIFY(!editor->findChild<ICCFLearner*>());

    // The odd code is learned with the ZIR or the USB-UIRT, in that order.
    whenShown<QInputDialog>([&offered, uirtName](QInputDialog* dialog) {
        offered = dialog->comboBoxItems();
        dialog->setTextValue(uirtName);
        dialog->accept();
    });
    editor->findChild<QPushButton*>(QStringLiteral("learnOdd"))->click();
    QCOMPARE(offered, (QStringList { zirName, uirtName }));
    ICCFLearner* learner = editor->findChild<ICCFLearner*>();
    QVERIFY(learner && learner->isWindow() && learner->isVisible());
    QCOMPARE(learner->windowModality(), Qt::WindowModal);
    QCOMPARE(learner->ccf(), odd);
    // A cancelled learn changes nothing; a learned code shows but is not applied.
    emit learner->rejected();
    QCOMPARE(codeEdit(editor.data(), "oddEdit")->text(), odd);
    const QString learned = QStringLiteral("0000 006D 0001 0000 0030 0030");
    emit learner->accepted(learned);
    QCOMPARE(codeEdit(editor.data(), "oddEdit")->text(), learned);
    QCOMPARE(codeEdit(editor.data(), "oddEdit")->cursorPosition(), 0);
    delete learner;
    CCFValue stored;
    QVERIFY(stored.deserialize(e.dm()->storage()->control(button)->dconfig()));
    QCOMPARE(stored.oddCCF(true), odd);

    // The IR Bench starts from the even code and hands an accepted code back.
    editor->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    QPointer<IrDialog> bench = editor->findChild<IrDialog*>();
    QVERIFY(bench && bench->isVisible());
    QCOMPARE(bench->ccf(), even);
    bench->setCCF(learned);
    bench->accept();
    QCOMPARE(codeEdit(editor.data(), "evenEdit")->text(), learned);
    if (bench)
        bench->close();
    QTRY_VERIFY(!bench);
}

void TestIRRemotes::controlEditorWithoutLearners()
{
    QString error;
    IZandorPlugin6* plugin
        = ZandorTest::PluginLibrary::load(QStringLiteral(ZANDOR_PLUGIN_DIR "/libirremotes.so"), &error);
    QVERIFY2(plugin, qPrintable(error));
    IZandorPlugin6* zir
        = ZandorTest::PluginLibrary::load(QStringLiteral(ZANDOR_PLUGIN_DIR "/libZIR.so"), &error);
    QVERIFY2(zir, qPrintable(error));
    QSharedPointer<LoopbackHidBackend> hid(new LoopbackHidBackend);
    ZIRManager::setProcessDefaults(hid, ZIRTimings());
    struct ResetZir {
        ~ResetZir() { ZIRManager::setProcessDefaults({}); }
    } resetZir;

    // No learner device at all, then a ZIR whose front end is not linked yet (it gives no
    // learner): each button says so and opens nothing.
    for (bool withZir : { false, true }) {
        for (const char* name : { "learnEvenButton", "learnOdd" }) {
            ZandorTest::TestHost host;
            QVERIFY(host.loadPlugin(plugin));
            if (withZir)
                QVERIFY(host.loadPlugin(zir));
            IZandorComponentManager* manager = host.frontEnd()->device(RemotesId)->componentManager();
            Control button;
            button.setId(5);
            QScopedPointer<QWidget> editor(manager->editControl(&button, nullptr));
            QString title;
            QString text;
            whenShown<QMessageBox>([&title, &text](QMessageBox* box) {
                title = box->windowTitle();
                text = box->text();
                box->button(QMessageBox::Ok)->click();
            });
            editor->findChild<QPushButton*>(QLatin1String(name))->click();
            QCOMPARE(title, QStringLiteral("No IR learning plugin available"));
            QCOMPARE(text,
                QStringLiteral("Please enable a IR learning plugin. For example the ZIR-1 can do this."));
            QVERIFY(!editor->findChild<ICCFLearner*>());
        }
    }
}

QTEST_MAIN(TestIRRemotes)
#include "tst_irremotes.moc"
