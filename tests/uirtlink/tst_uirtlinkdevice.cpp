#include "uirtemulator.h"

#include "enginefixture.h"
#include "irbase/iccflearner.h"
#include "pluginlibrary.h"
#include "script/ilua.h"
#include "shared/action.h"
#include "shared/ccfvalue.h"
#include "shared/commandnode.h"
#include "shared/devicecollection.h"
#include "shared/devicemanagerruntime.h"
#include "shared/devicemanagerstorage.h"
#include "shared/engineservice.h"
#include "shared/event.h"
#include "shared/failurereport.h"
#include "shared/metatypes.h"
#include "shared/pluginmanager.h"
#include "testhost.h"
#include "uirt/uirtprotocol.h"
#include "zandor/izandoraction.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandordevice.h"

#include "commonui/qcustomplot.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <memory>
#include <time.h>

using namespace Nortavex;

namespace
{

constexpr quint64 UirtId = 75;

QString pluginPath()
{
    return QStringLiteral(ZANDOR_PLUGIN_DIR "/libuirtlink.so");
}

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

QByteArray withChecksum(const QByteArray& command)
{
    return command + char(Uirt::checksum(std::vector<uint8_t>(command.begin(), command.end())));
}

// Two codes whose single burst pair is 0x16 and 0x20 periods of 38029 Hz (145 and 210 units).
const QString oddCode = QStringLiteral("0000 006D 0001 0000 0016 0016");
const QString evenCode = QStringLiteral("0000 006D 0001 0000 0020 0020");

// The transmission of one of the two codes with its repeat/zone byte.
QByteArray transmission(bool even, int repeatByte)
{
    return even ? withChecksum(bytes({ 0x36, 6, 0x42, repeatByte, 0x80, 0xD2, 0x80, 0xD2 }))
                : withChecksum(bytes({ 0x36, 6, 0x42, repeatByte, 0x80, 0x91, 0x80, 0x91 }));
}

CommandNodePtr commandNode(const QString& code, const QString& repeats, const QString& zone)
{
    auto node = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
    node->action()->setsValue1(code);
    node->action()->setiValue2(repeats);
    node->action()->setiValue3(zone);
    return node;
}

template <typename T> T* child(QWidget* widget, const char* name)
{
    return widget ? widget->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Both halves with the plug-in, the transceiver on the emulator, and a device-manager runtime
// holding one component of the plug-in.
struct Rig {
    UirtEmulator emulator;
    ZandorTest::TestHost host;
    QTemporaryDir dir;
    EngineHub hub;
    QScopedPointer<DeviceManagerRuntime> runtime;
    quint64 componentId = 0;

    Rig(bool attached = true)
    {
        qputenv("ZANDOR_UIRT_PORT",
            attached ? emulator.portName().toLocal8Bit() : QByteArray("/dev/does-not-exist-uirt"));
    }
    ~Rig()
    {
        if (runtime)
            runtime->shutdown();
    }
    bool load() { return host.loadPlugin(pluginPath()); }
    bool attach()
    {
        runtime.reset(new DeviceManagerRuntime(hub, dir.path(), host.backEnd()));
        if (!runtime->load())
            return false;
        Component description;
        description.setName(QStringLiteral("Living room"));
        description.setPluginId(UirtId);
        Component* stored = runtime->addComponent(description, QString());
        if (!stored)
            return false;
        componentId = stored->id();
        runtime->attachDevice(device().data());
        return true;
    }
    QSharedPointer<IZandorDevice> device() { return host.backEnd()->device(UirtId, false); }
    Component* stored() { return runtime->storage()->component(componentId); }
    Device* uirt()
    {
        return stored() ? stored()->findDeviceByInternalId(QStringLiteral("uirtlink")) : nullptr;
    }
    quint64 control(const QString& zone)
    {
        Device* d = uirt();
        for (Control* c : d ? d->controls() : QList<Control*>()) {
            if (c->internalId() == zone)
                return c->id();
        }
        return 0;
    }
    QString runLua(const QByteArray& code)
    {
        auto lua = host.backEnd()->getLua(QStringLiteral("test"));
        QString error;
        if (!lua || !lua->load(code, QStringLiteral("test"), error)
            || !lua->pcall(0, 0, QStringLiteral("test"), error))
            return error.isEmpty() ? QStringLiteral("failed") : error;
        return QString();
    }
};

QString ccfValue(int repeats)
{
    CCFValue value;
    value.setOddCCF(oddCode);
    value.setEvenCCF(evenCode);
    value.setRepeats(repeats);
    return value.serialize();
}

qint64 processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

class TestUirtlinkDevice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void identity();
    void componentGetsDevice();
    void deviceFollowsTheDriver();
    void unreachableTransceiver_data();
    void unreachableTransceiver();
    void componentPanelSaysWhy();
    void unpluggedWhileRunning();
    void zoneRequestsAlternate();
    void events();
    void lua_data();
    void lua();
    void sendActionThroughEngine_data();
    void sendActionThroughEngine();
    void sendEditor();
    void learnerInFrontEnd();
    void learnerButtonsAndPlot();
};

void TestUirtlinkDevice::initTestCase()
{
    registerMetaTypes();
    DeviceManagerRuntime::defaults().valueSaveDelayMs = 10;
    // The library's own reply wait: these rows wait on a silent transceiver once only, and a
    // shorter wait lost the emulator's answers on a loaded machine.
    qputenv("ZANDOR_UIRT_TIMEOUT_MS", "1000");
    qputenv("ZANDOR_UIRT_LEARN_TIMEOUT_MS", "2000");
}

void TestUirtlinkDevice::identity()
{
    Rig rig;
    QVERIFY(rig.load());
    auto device = rig.device();
    QCOMPARE(device->name(), QStringLiteral("USB-UIRT Plugin"));
    QCOMPARE(device->description(), QStringLiteral("USB-UIRT Plugin 1.0.1"));
    QVERIFY(device->hasCCFLearner());
    QCOMPARE(int(device->componentManager()->flags(nullptr)), 24);
    const QList<ZandorTest::PaletteEntry> palette = rig.host.backEnd()->palette();
    QCOMPARE(palette.size(), 1);
    QCOMPARE(palette.at(0).name, QStringLiteral("Uirtlink/Send"));
    QCOMPARE(palette.at(0).action->actionType(), 75);
    QCOMPARE(palette.at(0).action->actionSubType(), 1);
    // Both halves opened the transceiver; the process shares one port: one version question.
    QCOMPARE(rig.emulator.commands(), (QList<QByteArray> { bytes({ 0x23, 0xDD }), bytes({ 0x20, 0xE0 }) }));
}

void TestUirtlinkDevice::componentGetsDevice()
{
    Rig rig;
    QVERIFY(rig.load());
    QVERIFY(rig.attach());
    QTRY_VERIFY(rig.uirt());
    Device* device = rig.uirt();
    QCOMPARE(device->name(), QStringLiteral("USB-UIRT"));
    QCOMPARE(device->devTemplate(), QStringLiteral("CCF-TRANSMITTER"));
    QStringList controls;
    for (Control* c : device->controls()) {
        QCOMPARE(c->dtype(), int(Control::CCF));
        controls << c->internalId() + QLatin1Char(':') + c->name();
    }
    QCOMPARE(controls, (QStringList { "Z0:All", "Z1:Zone 1", "Z2:Zone 2", "Z3:Zone 3" }));
    QTRY_COMPARE(int(rig.uirt()->status()), int(Device::OK));
    // Loading again adds no second device.
    rig.runtime->detachDevice(UirtId);
    rig.runtime->attachDevice(rig.device().data());
    QCoreApplication::processEvents();
    QCOMPARE(rig.stored()->findDevices(QString()).size(), 1);
}

void TestUirtlinkDevice::deviceFollowsTheDriver()
{
    // No transceiver at first: the component stays without a device.
    Rig rig(false);
    QVERIFY(rig.load());
    QVERIFY(rig.attach());
    QCoreApplication::processEvents();
    QVERIFY(!rig.uirt());

    // Once the driver opens the hardware, the device comes, present.
    qputenv("ZANDOR_UIRT_PORT", rig.emulator.portName().toLocal8Bit());
    QVERIFY(rig.host.backEnd()->deinitDevice(UirtId));
    QSignalSpy status(rig.device()->componentManager(), &IZandorComponentManager::hardwareStatusChanged);
    QVERIFY(rig.host.backEnd()->initDevice(UirtId));
    QTRY_VERIFY(rig.uirt());
    QTRY_COMPARE(int(rig.uirt()->status()), int(Device::OK));

    // Closing the driver marks it absent, opening it present again.
    status.clear();
    QVERIFY(rig.host.backEnd()->deinitDevice(UirtId));
    QTRY_COMPARE(int(rig.uirt()->status()), int(Device::UNKNOWN));
    QVERIFY(rig.host.backEnd()->initDevice(UirtId));
    QTRY_COMPARE(int(rig.uirt()->status()), int(Device::OK));
    QVERIFY(status.count() >= 2);
    QCOMPARE(status.first().at(1).value<Device::Status>(), Device::UNKNOWN);
    QCOMPARE(status.last().at(1).value<Device::Status>(), Device::OK);
}

void TestUirtlinkDevice::unreachableTransceiver_data()
{
    QTest::addColumn<bool>("portMissing");
    QTest::addColumn<QString>("reason");
    QTest::newRow("port cannot be opened") << true << QStringLiteral("its port cannot be opened");
    QTest::newRow("no answer") << false << QStringLiteral("no answer from the USB-UIRT");
}

void TestUirtlinkDevice::unreachableTransceiver()
{
    // A component whose transceiver cannot be reached: the user reads why in the log, once, and
    // the device manager shows its device in error until the transceiver is back.
    QFETCH(bool, portMissing);
    QFETCH(QString, reason);
    Rig rig;
    QVERIFY(rig.load());
    QVERIFY(rig.attach());
    QTRY_VERIFY(rig.uirt());
    QTRY_COMPARE(int(rig.uirt()->status()), int(Device::OK));
    // Both halves let the transceiver go, so that the shared port closes.
    QVERIFY(rig.host.frontEnd()->deinitDevice(UirtId));
    QVERIFY(rig.host.backEnd()->deinitDevice(UirtId));
    if (portMissing)
        qputenv("ZANDOR_UIRT_PORT", "/dev/does-not-exist-uirt");
    else
        rig.emulator.setSilent(true);
    const int before = rig.host.backEnd()->logs().size();
    QVERIFY(rig.host.backEnd()->initDevice(UirtId));
    QTRY_COMPARE(int(rig.uirt()->status()), int(Device::ERROR));
    QCoreApplication::processEvents();
    const QList<ZandorTest::LogEntry> rows = rig.host.backEnd()->logs().mid(before);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(int(rows.first().level), int(IZandor6::Error));
    QCOMPARE(rows.first().source, QStringLiteral("USB-UIRT Plugin"));
    QVERIFY2(rows.first().message.startsWith(QStringLiteral("UirtlinkDriver::init / ")),
        qPrintable(rows.first().message));
    QVERIFY2(rows.first().message.contains(reason), qPrintable(rows.first().message));

    // The transceiver is back: the device is present again.
    QVERIFY(rig.host.backEnd()->deinitDevice(UirtId));
    QCOMPARE(int(rig.uirt()->status()), int(Device::UNKNOWN));
    rig.emulator.setSilent(false);
    qputenv("ZANDOR_UIRT_PORT", rig.emulator.portName().toLocal8Bit());
    QVERIFY(rig.host.backEnd()->initDevice(UirtId));
    QTRY_COMPARE(int(rig.uirt()->status()), int(Device::OK));
}

void TestUirtlinkDevice::componentPanelSaysWhy()
{
    // On a computer without the transceiver, the component's panel in a front end says that the
    // back end cannot reach it and why, and follows it when it comes.
    Rig rig(false);
    QVERIFY(rig.load());
    auto front = rig.host.frontEnd()->device(UirtId);
    QVERIFY(front);
    IZandorComponentManager* manager = front->componentManager();
    Component component;
    component.setPluginId(UirtId);
    QVERIFY(manager->flags(&component) & IZandorComponentManager::EditComponent);
    // Devices and controls keep their flags.
    Device device;
    QCOMPARE(int(manager->flags(&device)), 24);
    std::unique_ptr<QWidget> panel(manager->editComponent(&component, nullptr));
    QVERIFY(panel);
    auto* label = qobject_cast<QLabel*>(panel.get());
    QVERIFY(label);
    QTRY_VERIFY2(label->text().contains(QStringLiteral("cannot be reached")), qPrintable(label->text()));
    QVERIFY2(
        label->text().contains(QStringLiteral("UUIRTOpen returned 0: its port cannot be opened (No such file "
                                              "or directory).")),
        qPrintable(label->text()));
    // The back end has no panel of its own.
    QVERIFY(!rig.device()->componentManager()->editComponent(&component, nullptr));

    // The transceiver comes: the panel says so.
    qputenv("ZANDOR_UIRT_PORT", rig.emulator.portName().toLocal8Bit());
    QVERIFY(rig.host.backEnd()->deinitDevice(UirtId));
    QVERIFY(rig.host.backEnd()->initDevice(UirtId));
    QTRY_COMPARE(label->text(), QStringLiteral("The USB-UIRT is connected."));
    // A panel opened later knows at once.
    std::unique_ptr<QWidget> later(manager->editComponent(&component, nullptr));
    QCOMPARE(qobject_cast<QLabel*>(later.get())->text(), QStringLiteral("The USB-UIRT is connected."));
}

void TestUirtlinkDevice::unpluggedWhileRunning()
{
    // The transceiver is pulled while the plug-in runs and plugged back under the same name:
    // one row at once, the device in error, a code sent meanwhile is refused with a row, no core
    // burned, and it is back by itself.
    Rig rig;
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("ttyUIRT"));
    QVERIFY(QFile::link(rig.emulator.portName(), link));
    qputenv("ZANDOR_UIRT_PORT", link.toLocal8Bit());
    QVERIFY(rig.load());
    QVERIFY(rig.attach());
    QTRY_VERIFY(rig.uirt());
    QTRY_COMPARE(int(rig.uirt()->status()), int(Device::OK));
    auto rows = [&rig](const QString& text) {
        QList<ZandorTest::LogEntry> out;
        for (const ZandorTest::LogEntry& entry : rig.host.backEnd()->logs())
            if (entry.message.contains(text))
                out << entry;
        return out;
    };
    const int before = rows(QStringLiteral("UirtlinkDriver::")).size();

    const qint64 cpuBefore = processCpuMs();
    QElapsedTimer unplugged;
    unplugged.start();
    QVERIFY(QFile::remove(link));
    rig.emulator.unplug();
    const QString gone = QStringLiteral("UirtlinkDriver::watch / the USB-UIRT went away.");
    QTRY_COMPARE_WITH_TIMEOUT(rows(gone).size(), 1, 3000);
    QCOMPARE(int(rows(gone).first().level), int(IZandor6::Error));
    QCOMPARE(rows(gone).first().source, QStringLiteral("USB-UIRT Plugin"));
    QTRY_COMPARE(int(rig.uirt()->status()), int(Device::ERROR));
    // A front end that logs in now reads it too.
    QCOMPARE(Nortavex::FailureReport::currentFaults(rig.host.backEnd()).size(), 1);
    QCOMPARE(Nortavex::FailureReport::currentFaults(rig.host.backEnd()).first().reason, gone);

    QCOMPARE(rig.runLua("uirtlink.transmit('" + oddCode.toLatin1() + "', 1, 1)"), QString());
    const QString refused = QStringLiteral("UirtlinkDriver::send / the USB-UIRT cannot send ");
    QTRY_COMPARE(rows(refused).size(), 1);
    QVERIFY2(rows(refused).first().message.contains(QStringLiteral("0000 006D")),
        qPrintable(rows(refused).first().message));
    QVERIFY2(rows(refused).first().message.endsWith(gone), qPrintable(rows(refused).first().message));

    QVERIFY(QTest::qWaitFor([&] { return unplugged.elapsed() >= 5000; }, 60000));
    const qint64 cpu = processCpuMs() - cpuBefore;
    QVERIFY2(cpu * 20 < unplugged.elapsed(),
        qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(cpu).arg(unplugged.elapsed())));
    // However often it was tried meanwhile: the loss and the refused code, nothing else.
    QCOMPARE(rows(QStringLiteral("UirtlinkDriver::")).size(), before + 2);

    UirtEmulator back;
    QVERIFY(QFile::link(back.portName(), link));
    QTRY_COMPARE_WITH_TIMEOUT(int(rig.uirt()->status()), int(Device::OK), 10000);
    QTRY_COMPARE(rows(QStringLiteral("UirtlinkDriver::init / USB-UIRT found.")).size(), 1);
    QVERIFY(back.waitForCommands(2));
    back.takeCommands();
    QCOMPARE(rig.runLua("uirtlink.transmit('" + oddCode.toLatin1() + "', 1, 1)"), QString());
    QVERIFY(back.waitForCommands(1));
    QCOMPARE(back.takeCommands(), QList<QByteArray> { transmission(false, 0x41) });
    // The fault is over for front ends that log in later.
    QTRY_VERIFY(Nortavex::FailureReport::currentFaults(rig.host.backEnd()).isEmpty());
}

void TestUirtlinkDevice::zoneRequestsAlternate()
{
    Rig rig;
    QVERIFY(rig.load());
    QVERIFY(rig.attach());
    QTRY_VERIFY(rig.control(QStringLiteral("Z1")) != 0);
    rig.emulator.takeCommands();
    const QString value = ccfValue(1);
    rig.runtime->changeControlValue(rig.control(QStringLiteral("Z1")), value, QStringLiteral("tester"));
    rig.runtime->changeControlValue(rig.control(QStringLiteral("Z1")), value, QStringLiteral("tester"));
    rig.runtime->changeControlValue(rig.control(QStringLiteral("Z0")), value, QStringLiteral("tester"));
    QVERIFY(rig.emulator.waitForCommands(3));
    QCOMPARE(rig.emulator.takeCommands(),
        (QList<QByteArray> {
            transmission(true, 0x41), transmission(false, 0x41), transmission(true, 0x01) }));

    // A front end's collection sends nothing.
    auto front = rig.host.frontEnd()->device(UirtId);
    DeviceCollection* frontCollection = front->componentManager()->deviceCollection();
    frontCollection->onChangeControlValueRequest(rig.control(QStringLiteral("Z1")), value, QString());
    // Nor does a value that is not a code.
    rig.runtime->changeControlValue(rig.control(QStringLiteral("Z2")), QStringLiteral("nonsense"), QString());
    rig.runtime->changeControlValue(rig.control(QStringLiteral("Z2")), value, QString());
    QVERIFY(rig.emulator.waitForCommands(1));
    QCOMPARE(rig.emulator.takeCommands(), QList<QByteArray> { transmission(false, 0x81) });
}

void TestUirtlinkDevice::events()
{
    Rig rig;
    QVERIFY(rig.load());
    QSignalSpy events(rig.host.backEnd(), &ZandorTest::BackEndHost::eventTriggered);
    const QByteArray a = bytes({ 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F });
    const QByteArray b = bytes({ 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F });
    QVERIFY(rig.emulator.sendCode(a));
    QTRY_COMPARE(events.count(), 1);
    QVERIFY(rig.emulator.sendCode(a));
    QTRY_COMPARE(events.count(), 2);
    // A different code within the release window releases the first one before its press.
    QVERIFY(rig.emulator.sendCode(b));
    QTRY_COMPARE(events.count(), 4);
    // Released by the timer.
    QTRY_COMPARE(events.count(), 5);
    QStringList got;
    for (const auto& args : events) {
        const auto event = args.at(0).value<Event>();
        QCOMPARE(event.device(), qint64(UirtId));
        QVERIFY(event.payloads().isEmpty());
        got << event.eventString() + QLatin1Char('/') + QString::number(event.modifier());
    }
    QCOMPARE(got,
        (QStringList {
            "0A0B0C0D0E0F/1", "0A0B0C0D0E0F/4", "0A0B0C0D0E0F/2", "1A1B1C1D1E1F/1", "1A1B1C1D1E1F/2" }));
}

void TestUirtlinkDevice::lua_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("transmit zone 3, 2 repeats")
        << QByteArray("uirtlink.transmit(code, 2, 3)") << transmission(false, 0xC2);
    QTest::newRow("TransmitIR bare") << QByteArray("uirtlink.TransmitIR(code)") << transmission(false, 0x00);
    QTest::newRow("zone 2.9 counts as 2")
        << QByteArray("uirtlink.transmit(code, 1, 2.9)") << transmission(false, 0x81);
    QTest::newRow("zone 4 sends on all")
        << QByteArray("uirtlink.transmit(code, 1, 4)") << transmission(false, 0x01);
}

void TestUirtlinkDevice::lua()
{
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, sent);
    Rig rig;
    QVERIFY(rig.load());
    rig.emulator.takeCommands();
    QCOMPARE(rig.runLua("code = '" + oddCode.toLatin1() + "' " + code), QString());
    QVERIFY(rig.emulator.waitForCommands(1));
    QCOMPARE(rig.emulator.takeCommands(), QList<QByteArray> { sent });
    // The library is bound again when the state reopens.
    QVERIFY(rig.host.backEnd()->lua().reset());
    QCOMPARE(rig.runLua("assert(type(uirtlink.transmit) == 'function')"), QString());
}

void TestUirtlinkDevice::sendActionThroughEngine_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("zone 2, 3 repeats") << "2" << transmission(false, 0x83);
    QTest::newRow("zone 0") << "0" << transmission(false, 0x03);
    QTest::newRow("zone 7 is all") << "7" << transmission(false, 0x03);
}

void TestUirtlinkDevice::sendActionThroughEngine()
{
    QFETCH(QString, zone);
    QFETCH(QByteArray, sent);
    UirtEmulator emulator;
    qputenv("ZANDOR_UIRT_PORT", emulator.portName().toLocal8Bit());
    EngineFixture::Fixture f;
    QTemporaryDir plugins;
    QVERIFY(QFile::copy(pluginPath(), plugins.filePath(QStringLiteral("libuirtlink.so"))));
    f.settings->setEnabledDevices({ UirtId });
    f.engine->pluginManager()->setPluginDirectory(plugins.path());
    QVERIFY(f.engine->start());
    QVERIFY(emulator.waitForCommands(2));
    emulator.takeCommands();

    auto file = EngineFixture::makeFile();
    auto macro = EngineFixture::add(file, BaseNode::MacroCommandNodeType, 10);
    EngineFixture::addEvent(macro, 11, QStringLiteral("go"));
    auto send = EngineFixture::addCommand(macro, 12, qint64(UirtId), 1);
    send->action()->setsValue1(oddCode);
    send->action()->setiValue2(QStringLiteral("3"));
    send->action()->setiValue3(zone);
    QVERIFY(f.engine->tree().addFile(file));
    QSignalSpy done(f.engine.get(), &Engine::eventProcessed);
    f.engine->triggerEvent(QStringLiteral("go"), 1, {}, 1);
    QVERIFY(done.wait());
    QVERIFY(emulator.waitForCommands(1));
    QCOMPARE(emulator.takeCommands(), QList<QByteArray> { sent });
    f.engine->shutdown();
}

void TestUirtlinkDevice::sendEditor()
{
    Rig rig;
    QVERIFY(rig.load());
    auto action = rig.host.frontEnd()->action(75, 1);
    QVERIFY(action);
    Action fresh;
    action->initAction(&fresh, nullptr);
    QCOMPARE(fresh.sValue1(), QString());

    auto node = commandNode(oddCode, QStringLiteral("4"), QStringLiteral("9"));
    QScopedPointer<QWidget> editor(action->createUI(nullptr, node));
    QVERIFY(editor);
    QCOMPARE(child<QPlainTextEdit>(editor.data(), "ccfEdit")->toPlainText(), oddCode);
    QCOMPARE(child<QSpinBox>(editor.data(), "repeats")->value(), 4);
    // A zone outside 0-3 leaves the first entry.
    auto zone = child<QComboBox>(editor.data(), "zone");
    QCOMPARE(zone->currentText(), QStringLiteral("All"));
    QCOMPARE(node->action()->iValue3(), QStringLiteral("9"));
    zone->setCurrentIndex(3);
    QCOMPARE(node->action()->iValue3(), QStringLiteral("3"));
    QCOMPARE(node->action()->iValue2(), QStringLiteral("4"));
    child<QPlainTextEdit>(editor.data(), "ccfEdit")->setPlainText(evenCode);
    QCOMPARE(node->action()->sValue1(), evenCode);
    QVERIFY(!action->createUI(nullptr, {}));
}

void TestUirtlinkDevice::learnerInFrontEnd()
{
    Rig rig;
    QVERIFY(rig.load());
    QSignalSpy events(rig.host.backEnd(), &ZandorTest::BackEndHost::eventTriggered);
    rig.emulator.setLearnTrain(38000, { 9000, 4500, 560, 1690, 560, 560, 560 });
    QScopedPointer<Nortavex::ICCFLearner> learner(
        rig.host.frontEnd()->device(UirtId)->getCCFLearner(nullptr));
    QVERIFY(learner);
    QCOMPARE(learner->windowTitle(), QStringLiteral("USB-UIRT CCF Learner"));
    auto learn = child<QPushButton>(learner.data(), "learnButton");
    learn->click();
    QCOMPARE(learn->text(), QStringLiteral("Abort Learning"));
    QTRY_VERIFY(!learner->ccf().isEmpty());
    QCOMPARE(learn->text(), QStringLiteral("Learn"));
    QVERIFY(learner->ccf().startsWith(QStringLiteral("0000 006D 0004 0000 ")));
    QCOMPARE(child<QProgressBar>(learner.data(), "progress")->value(), 100);
    QVERIFY(child<QLabel>(learner.data(), "frequency")->text().toInt() > 37000);
    // 4 pairs: a first edge at 0, then one per duration, the last left out.
    QCOMPARE(child<QCustomPlot>(learner.data(), "plot")->graph(0)->dataCount(), 2 + 2 * 8 - 1);

    // The back end goes on receiving after the learn.
    QVERIFY(rig.emulator.sendCode(bytes({ 1, 2, 3, 4, 5, 6 })));
    QTRY_VERIFY(!events.isEmpty());
    QCOMPARE(events.first().at(0).value<Event>().eventString(), QStringLiteral("010203040506"));

    QSignalSpy accepted(learner.data(), &ICCFLearner::accepted);
    const QString learned = learner->ccf();
    child<QPushButton>(learner.data(), "okButton")->click();
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(accepted.at(0).at(0).toString(), learned);
    learner.take()->deleteLater();
    QCoreApplication::processEvents();
}

void TestUirtlinkDevice::learnerButtonsAndPlot()
{
    Rig rig;
    QVERIFY(rig.load());
    auto device = rig.host.frontEnd()->device(UirtId);
    QScopedPointer<Nortavex::ICCFLearner> learner(device->getCCFLearner(nullptr));
    // Three once-sent durations and two repeated: edges at 0 and after each, the fifth left out.
    learner->setCCF(QStringLiteral("0000 006D 0002 0001 0010 0010 0010 0010 0010 0010"));
    QCOMPARE(child<QCustomPlot>(learner.data(), "plot")->graph(0)->dataCount(), 2 + 2 * 6 - 1);
    learner->setCCF(QStringLiteral("not a code"));
    QCOMPARE(child<QCustomPlot>(learner.data(), "plot")->graph(0)->dataCount(), 0);

    // startLearn twice: started, then aborted.
    auto learn = child<QPushButton>(learner.data(), "learnButton");
    learner->startLearn();
    QCOMPARE(learn->text(), QStringLiteral("Abort Learning"));
    learner->startLearn();
    QCOMPARE(learn->text(), QStringLiteral("Learn"));

    // OK with an empty editor rejects.
    learner->setCCF(QString());
    QSignalSpy rejected(learner.data(), &ICCFLearner::rejected);
    QSignalSpy accepted(learner.data(), &ICCFLearner::accepted);
    child<QPushButton>(learner.data(), "okButton")->click();
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(accepted.count(), 0);
    learner.take()->deleteLater();
    // The aborted learn ends with an empty code and the front end's driver reconnects.
    QTRY_COMPARE(int(rig.emulator.mode()), int(UirtEmulator::Uir));
    QCoreApplication::processEvents();
}

QTEST_MAIN(TestUirtlinkDevice)
#include "tst_uirtlinkdevice.moc"
