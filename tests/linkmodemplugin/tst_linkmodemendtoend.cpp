#include "backendhost.h"
#include "modememulator.h"
#include "modemplug.h"
#include "ptypeer.h"
#include "testhost.h"
#include "whenmodal.h"

#include "shared/devicecollection.h"
#include "shared/devicemanagercommands.h"
#include "shared/devicemanagercommunications.h"
#include "shared/devicemanagermirror.h"
#include "shared/devicemanagerruntime.h"
#include "shared/devicemanagerstorage.h"
#include "shared/failurereport.h"
#include "shared/locallink.h"
#include "shared/metatypes.h"
#include "zandor/izandorcomponentmanager.h"

#include <QComboBox>
#include <QDataStream>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

using namespace Nortavex;

namespace
{
constexpr quint64 PluginDeviceId = 70;
const QString EmptyState = QStringLiteral("AAAAAAAAAQQAAAAAAAAAAA==");
const QByteArray Dimmer = QByteArray::fromHex("112233");

// The plug-in loaded as a Qt plug-in in a back end and a front end, the back end's device
// manager holding its components, and the emulator playing the modem on a pty.
struct Fixture {
    ZandorTest::TestHost host;
    QTemporaryDir dir;
    EngineHub hub;
    QScopedPointer<DeviceManagerRuntime> runtime;
    PtyPeer peer;
    ModemEmulator modem;
    // The modem on a line that can be pulled out, instead of on `peer`.
    std::unique_ptr<ModemPlug> plug;

    bool setUp(bool pluggable = false)
    {
        host.backEnd()->lua().setModuleDirectories({ QStringLiteral(ZANDOR_PLUGIN_DIR) });
        if (!host.backEnd()->lua().reset())
            return false;
        if (!host.loadPlugin(QStringLiteral(ZANDOR_PLUGIN_DIR "/liblinkmodem.so")))
            return false;
        runtime.reset(new DeviceManagerRuntime(hub, dir.path(), host.backEnd()));
        if (!runtime->load())
            return false;
        runtime->attachDevice(backEndDevice().data());
        if (pluggable)
            plug.reset(new ModemPlug(modem));
        else
            modem.attach(&peer);
        modem.replyDelayMs = 1;
        return true;
    }
    QSharedPointer<IZandorDevice> backEndDevice() { return host.backEnd()->device(PluginDeviceId); }
    DeviceCollection* collection() { return backEndDevice()->componentManager()->deviceCollection(); }

    Component* addModem(const QString& state)
    {
        Component description;
        description.setName(QStringLiteral("Modem"));
        description.setPluginId(PluginDeviceId);
        description.setInternalId(plug ? plug->portName() : peer.slaveName());
        description.setConfig(state);
        return runtime->addComponent(description, QStringLiteral("user"));
    }
};
// A front end's device-manager objects joined to the engine hub as its connection joins them;
// the mirror builds the plug-in's front-end components, devices and controls from the back end.
struct FrontEndMirror {
    FrontEndMirror(EngineHub& hub, ClientId id, quint64 pluginId, DeviceCollection* collection)
        : link(hub, id)
        , mirror(sync, commands)
    {
        link.attach(&commands);
        QObject::connect(&link, &LocalLink::incoming, &sync, &DeviceManagerCommunications::incoming);
        mirror.attach(pluginId, collection);
    }
    LocalLink link;
    DeviceManagerCommands commands;
    DeviceManagerCommunications sync;
    DeviceManagerMirror mirror;
};

// The back end's log rows of the plug-in at one level that contain the text.
QStringList rows(const ZandorTest::BackEndHost* host, IZandor6::LogLevel level, const QString& text)
{
    QStringList found;
    for (const ZandorTest::LogEntry& entry : host->logs()) {
        if (entry.level == level && entry.source == QLatin1String("Insteon") && entry.message.contains(text))
            found << entry.message;
    }
    return found;
}

// CPU time of the whole process, all threads, in ms.
qint64 processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool modemMessageToFrontEnd(const QSignalSpy& relayed)
{
    for (const QList<QVariant>& message : relayed) {
        if (!message.at(0).toBool() && message.at(2).toULongLong() == 4)
            return true;
    }
    return false;
}
} // namespace

// The plug-in in the real loader, the back end's device manager and the front end's channel.
class TestLinkmodemEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void frontEndAsksForPortsAndGetsThem();
    void linkedDimmerComesUpIsSwitchedAndReportsPresses();
    void dimmerLinkedFromModemDialog();
    void keypadSettingsFromModemDialog();
    void deadDevicesDoNotHoldUpLiveDimmer();
    void busyModemLinkCancelAndDeleteFromModemDialog();
    void modemPulledOutAndPluggedBack();
    void twoFrontEndsFollowTheModem();
};

void TestLinkmodemEndToEnd::initTestCase()
{
    registerMetaTypes();
    DeviceManagerRuntime::defaults().valueSaveDelayMs = 10;
}

void TestLinkmodemEndToEnd::frontEndAsksForPortsAndGetsThem()
{
    ZandorTest::TestHost host;
    QSignalSpy relayed(&host, &ZandorTest::TestHost::relayed);
    QVERIFY(host.loadPlugin(QStringLiteral(ZANDOR_PLUGIN_DIR "/liblinkmodem.so")));
    QTRY_COMPARE(relayed.count(), 2);
    QCOMPARE(relayed.at(0).at(0).toBool(), true);
    QCOMPARE(relayed.at(0).at(1).toULongLong(), PluginDeviceId);
    QCOMPARE(relayed.at(0).at(2).toULongLong(), quint64(5));
    QCOMPARE(relayed.at(0).at(3).toByteArray(), QByteArray());
    QCOMPARE(relayed.at(1).at(0).toBool(), false);
    QCOMPARE(relayed.at(1).at(2).toULongLong(), quint64(6));
}

void TestLinkmodemEndToEnd::linkedDimmerComesUpIsSwitchedAndReportsPresses()
{
    Fixture fixture;
    fixture.modem.linkTable << ModemEmulator::record(0xE2, 0x01, Dimmer);
    fixture.modem.addDevice(Dimmer).cat = 0x01;
    QVERIFY(fixture.setUp());
    QSignalSpy relayed(&fixture.host, &ZandorTest::TestHost::relayed);
    Component* component = fixture.addModem(EmptyState);
    QVERIFY(component);

    // The minder asks for the engine, then the identity; the profile's device and control arrive
    // in the device manager.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.collection()->findDevices(QStringLiteral("11.22.33")).isEmpty(), 10000);
    // The profile's status request (0x19) may already follow the two asked here.
    const QList<QByteArray> sent = fixture.modem.framesWithCode(0x62);
    QVERIFY2(sent.size() >= 2, QByteArray::number(sent.size()).constData());
    QCOMPARE(sent.at(0).toHex(), QByteArray("02621122330f0d00"));
    QCOMPARE(sent.at(1).toHex(), QByteArray("02621122330f1000"));
    Device* dimmer = fixture.collection()->findDevices(QStringLiteral("11.22.33")).first();
    QCOMPARE(dimmer->controls().size(), 1);
    Control* level = dimmer->controls().first();
    QCOMPARE(level->internalId(), QStringLiteral("level"));

    // The modem's state reached the front end over the channel, and the stored state was saved.
    QTRY_VERIFY_WITH_TIMEOUT(modemMessageToFrontEnd(relayed), 5000);
    QTRY_VERIFY(fixture.runtime->storage()->component(component->id())->config() != EmptyState);

    // Setting the level sends the on command with the level; the report runs a value event.
    // The profile's status request on bring-up goes first, so that it cannot mix with what follows.
    QTRY_VERIFY_WITH_TIMEOUT(
        fixture.modem.framesWithCode(0x62).contains(QByteArray::fromHex("02621122330f1900")), 10000);
    QSignalSpy events(fixture.host.backEnd(), &ZandorTest::BackEndHost::eventTriggered);
    fixture.modem.takeFrames();
    fixture.runtime->changeControlValue(level->id(), QStringLiteral("50"), QStringLiteral("user"));
    QTRY_COMPARE(fixture.modem.framesWithCode(0x62).size(), 1);
    QCOMPARE(fixture.modem.framesWithCode(0x62).first().toHex(), QByteArray("02621122330f1180"));
    // The answer to the bring-up status request may still raise its own value event first.
    const auto firstWithPayload = [&events](const QString& payload) {
        for (int i = 0; i < events.count(); ++i)
            if (events.at(i).first().value<Event>().payloads().value(0) == payload)
                return i;
        return -1;
    };
    QTRY_VERIFY(firstWithPayload(QStringLiteral("50")) >= 0);
    const int levelEvent = firstWithPayload(QStringLiteral("50"));
    QVERIFY2(levelEvent <= 1, qPrintable(QString::number(levelEvent)));
    auto event = events.at(levelEvent).first().value<Event>();
    QCOMPARE(event.device(), qint64(DeviceManagerRuntime::EventDeviceId));
    QCOMPARE(event.payloads().value(0), QStringLiteral("50"));
    QCOMPARE(level->value(), QStringLiteral("50"));

    // The off button pressed on the dimmer: group broadcast, then its clean-up.
    fixture.modem.sendStandard(Dimmer, 0xCB, 0x13, 0x00, QByteArray::fromHex("000001"));
    fixture.modem.sendStandard(Dimmer, 0x4B, 0x13, 0x01, QByteArray::fromHex("445566"));
    QTRY_COMPARE(events.count(), levelEvent + 2);
    event = events.at(levelEvent + 1).first().value<Event>();
    QCOMPARE(event.device(), qint64(DeviceManagerRuntime::EventDeviceId));
    QCOMPARE(event.payloads().value(0), QStringLiteral("0"));
    QCOMPARE(level->value(), QStringLiteral("0"));
    fixture.runtime->shutdown();
}

// A user links a dimmer from the modem dialog of a front end: "ALL-Link as Controller", then the
// set button on the dimmer. The dimmer is then listed in the dialog, comes up in the back end's
// device manager, and "Refresh / Load" reads its link database.
void TestLinkmodemEndToEnd::dimmerLinkedFromModemDialog()
{
    Fixture fixture;
    fixture.modem.addDevice(Dimmer).cat = 0x01;
    ZandorTest::FrontEndHost* second = fixture.host.addFrontEnd(QStringLiteral("second|user"));
    QVERIFY(fixture.setUp());
    Component* component = fixture.addModem(EmptyState);
    QVERIFY(component);

    // The front end's mirror builds and starts the component under the same id; starting it asks
    // the back end for the modem's state.
    QSharedPointer<IZandorDevice> frontEnd = fixture.host.frontEnd()->device(PluginDeviceId);
    QVERIFY(frontEnd);
    IZandorComponentManager* manager = frontEnd->componentManager();
    QVERIFY(manager);
    DeviceCollection* frontEndCollection = manager->deviceCollection();
    FrontEndMirror frontEndMirror(fixture.hub, 1, PluginDeviceId, frontEndCollection);
    QTRY_VERIFY_WITH_TIMEOUT(frontEndCollection->findComponent(component->id()), 5000);
    Component* mirror = frontEndCollection->findComponent(component->id());
    DeviceCollection* secondCollection
        = second->device(PluginDeviceId)->componentManager()->deviceCollection();
    FrontEndMirror secondMirror(fixture.hub, 2, PluginDeviceId, secondCollection);
    QScopedPointer<QWidget> dialog(manager->editComponent(mirror, nullptr));
    QVERIFY(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->show();
    auto* identity = dialog->findChild<QLabel*>(QStringLiteral("label"));
    QTRY_VERIFY_WITH_TIMEOUT(identity->text().endsWith(QLatin1String("PLM address: 44.55.66")), 10000);
    QVERIFY(identity->text().startsWith(QLatin1String("CAT: 03:15\nPLM Firmware: 155")));

    fixture.modem.takeFrames();
    dialog->findChild<QPushButton*>(QStringLiteral("allLinkButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.modem.linking, 5000);
    QCOMPARE(fixture.modem.framesWithCode(0x64).first().toHex(), QByteArray("02640100"));
    QTRY_VERIFY(dialog->findChild<QPushButton*>(QStringLiteral("cancelAllLinkingButton"))->isEnabled());
    QVERIFY(fixture.modem.pressSetButton(Dimmer));

    // The modem reads its table again and minds the new device, which the profile then creates.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.collection()->findDevices(QStringLiteral("11.22.33")).isEmpty(), 10000);
    QCOMPARE(fixture.collection()->findDevices(QStringLiteral("11.22.33")).first()->controls().size(), 1);
    // Both front ends see it too, with its control.
    for (DeviceCollection* seen : { frontEndCollection, secondCollection }) {
        QTRY_VERIFY_WITH_TIMEOUT(!seen->findDevices(QStringLiteral("11.22.33")).isEmpty(), 5000);
        QCOMPARE(seen->findDevices(QStringLiteral("11.22.33")).first()->controls().size(), 1);
    }
    auto* devices = dialog->findChild<QComboBox*>(QStringLiteral("deviceList"));
    QTRY_COMPARE_WITH_TIMEOUT(devices->count(), 1, 5000);
    QCOMPARE(devices->itemData(0).toString(), QStringLiteral("11.22.33"));
    auto* modemLinks = dialog->findChild<QListWidget*>(QStringLiteral("imAllLinkList"));
    QTRY_COMPARE(modemLinks->count(), 1);
    QTRY_VERIFY(dialog->findChild<QPushButton*>(QStringLiteral("allLinkButton"))->isEnabled());

    // "Refresh / Load" reads the dimmer's link database: the modem's record as responder.
    auto* links = dialog->findChild<QListWidget*>(QStringLiteral("allLinkList"));
    QCOMPARE(links->count(), 0);
    dialog->findChild<QPushButton*>(QStringLiteral("refreshButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(links->count() >= 1, 10000);
    QCOMPARE(links->item(0)->text(), QStringLiteral("44.55.66 / 0"));
    // The state that brought it came after the front end knew the device: the lists name it.
    const QString name = QStringLiteral("Dimmable Lighting Control (01.20) 11.22.33");
    QCOMPARE(devices->itemText(0), name + QStringLiteral(" (11.22.33)"));
    QCOMPARE(modemLinks->item(0)->text(), name + QStringLiteral(" (11.22.33) | g=0 | f=226 | c=1"));
    dialog.reset();
    fixture.runtime->shutdown();
}

// "Advanced..." on a linked keypad opens its dialog, which reads button 1's settings from the
// device through the back end, and Store writes a changed on-level back to the device.
void TestLinkmodemEndToEnd::keypadSettingsFromModemDialog()
{
    Fixture fixture;
    const QByteArray keypad = QByteArray::fromHex("0a0b0c");
    fixture.modem.linkTable << ModemEmulator::record(0xE2, 0x01, keypad);
    ModemEmulator::Device& device = fixture.modem.addDevice(keypad);
    device.cat = 0x01;
    device.subCat = 0x1C;
    device.buttons[1]
        = ModemEmulator::keypadSettings(1, 0x06, 0x00, 0x1C, 0xFF, 0x3F, 0x00, 0x01, 0x00, 0x00);
    QVERIFY(fixture.setUp());
    Component* component = fixture.addModem(EmptyState);
    QVERIFY(component);
    IZandorComponentManager* manager = fixture.host.frontEnd()->device(PluginDeviceId)->componentManager();
    FrontEndMirror frontEndMirror(fixture.hub, 1, PluginDeviceId, manager->deviceCollection());
    QTRY_VERIFY_WITH_TIMEOUT(manager->deviceCollection()->findComponent(component->id()), 5000);
    QScopedPointer<QWidget> dialog(
        manager->editComponent(manager->deviceCollection()->findComponent(component->id()), nullptr));
    QVERIFY(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->show();
    // Once the keypad is identified, the modem dialog offers its settings.
    auto* identity = dialog->findChild<QLabel*>(QStringLiteral("label_1"));
    QTRY_VERIFY_WITH_TIMEOUT(identity->text().startsWith(QLatin1String("CAT 01:1C")), 10000);
    auto* advanced = dialog->findChild<QPushButton*>(QStringLiteral("advancedButton"));
    QVERIFY(advanced->isEnabled());

    int loadedOnLevel = -1;
    QString opened;
    whenModal([&](QWidget* modal) {
        opened = QString::fromLatin1(modal->metaObject()->className());
        auto* onLevel = modal->findChild<QSpinBox*>(QStringLiteral("onLevelSpin"));
        auto* store = modal->findChild<QPushButton*>(QStringLiteral("storeButton"));
        QTRY_VERIFY_WITH_TIMEOUT(store->isEnabled(), 10000);
        loadedOnLevel = onLevel->value();
        QCOMPARE(modal->findChild<QSpinBox*>(QStringLiteral("rampRateSpin"))->value(), 0x1C);
        onLevel->setValue(0x80);
        store->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            uchar(fixture.modem.device(keypad)->buttons.value(1).at(7)), uchar(0x80), 10000);
        modal->close();
    });
    fixture.modem.takeFrames();
    advanced->click();
    QCOMPARE(opened, QStringLiteral("KeypadLincConfigWidget"));
    QCOMPARE(loadedOnLevel, 0xFF);
    // Only the on-level was written: one extended 0x2E write of code 0x06 after the read.
    QList<QByteArray> writes;
    for (const QByteArray& frame : fixture.modem.framesWithCode(0x62)) {
        if (frame.size() == 22 && uchar(frame.at(6)) == 0x2E && frame.at(9) != 0)
            writes << frame.mid(8, 3).toHex();
    }
    QCOMPARE(writes, QList<QByteArray> { QByteArray("010680") });
    dialog.reset();
    fixture.runtime->shutdown();
}

// One device in the link table that never answers (unplugged) and one that answers everything
// with NAK, beside a live dimmer, with the shipped timings: the dimmer comes up and takes a value
// while the silent device's first request still waits for its answer, and a user's value goes
// out at once, whatever the two others do.
void TestLinkmodemEndToEnd::deadDevicesDoNotHoldUpLiveDimmer()
{
    const QByteArray silent = QByteArray::fromHex("445577");
    const QByteArray refusing = QByteArray::fromHex("778899");
    Fixture fixture;
    fixture.modem.linkTable << ModemEmulator::record(0xE2, 0x01, silent)
                            << ModemEmulator::record(0xE2, 0x01, refusing)
                            << ModemEmulator::record(0xE2, 0x01, Dimmer);
    fixture.modem.addDevice(silent).silent = true;
    fixture.modem.addDevice(refusing).naksAll = true;
    fixture.modem.addDevice(Dimmer).cat = 0x01;
    QVERIFY(fixture.setUp());
    const auto sentTo = [&fixture](const QByteArray& address) {
        int count = 0;
        for (const QByteArray& frame : fixture.modem.framesWithCode(0x62))
            count += frame.mid(2, 3) == address ? 1 : 0;
        return count;
    };
    QElapsedTimer clock;
    clock.start();
    QVERIFY(fixture.addModem(EmptyState));
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.collection()->findDevices(QStringLiteral("11.22.33")).isEmpty(), 60000);
    const qint64 upMs = clock.elapsed();
    const int silentSendsAtUp = sentTo(silent);
    Control* level
        = fixture.collection()->findDevices(QStringLiteral("11.22.33")).first()->controls().first();
    // The dimmer's bring-up status request is answered first.
    QTRY_VERIFY_WITH_TIMEOUT(
        fixture.modem.framesWithCode(0x62).contains(QByteArray::fromHex("02621122330f1900")), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(level->value(), QStringLiteral("0"), 30000);

    const int silentBefore = sentTo(silent);
    clock.restart();
    fixture.runtime->changeControlValue(level->id(), QStringLiteral("50"), QStringLiteral("user"));
    QTRY_VERIFY_WITH_TIMEOUT(
        fixture.modem.framesWithCode(0x62).contains(QByteArray::fromHex("02621122330f1180")), 30000);
    const qint64 setSentMs = clock.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(level->value(), QStringLiteral("50"), 30000);
    const qint64 setShownMs = clock.elapsed();
    qInfo("dimmer controls after %lld ms (silent device asked %d times by then); set sent after %lld ms, "
          "shown after %lld ms (silent device asked %d times meanwhile)",
        upMs, silentSendsAtUp, setSentMs, setShownMs, sentTo(silent) - silentBefore);
    // The silent device's first request waits 4 s for its answer before it is sent again.
    QCOMPARE(silentSendsAtUp, 1);
    QVERIFY2(setSentMs < 1500, qPrintable(QString::number(setSentMs)));
    QVERIFY(sentTo(refusing) >= 1);
    fixture.runtime->shutdown();
}

// A user works in the modem dialog while the modem is busy and answers not ready (the guide's
// NAK) at every step: linking is started and a new device linked, a cancel the modem keeps
// refusing is shown as not done (the modem is still linking), a cancel it then takes ends
// linking, and a link deleted from the modem's table is gone from it before the dialog says so,
// the device going with it and the other devices staying.
void TestLinkmodemEndToEnd::busyModemLinkCancelAndDeleteFromModemDialog()
{
    const QByteArray relay = QByteArray::fromHex("445577");
    Fixture fixture;
    fixture.modem.linkTable << ModemEmulator::record(0xE2, 0x01, Dimmer)
                            << ModemEmulator::record(0xE2, 0x01, relay);
    fixture.modem.addDevice(Dimmer).cat = 0x01;
    fixture.modem.addDevice(relay).cat = 0x01;
    QVERIFY(fixture.setUp());
    Component* component = fixture.addModem(EmptyState);
    QVERIFY(component);
    for (const QString& address : { QStringLiteral("11.22.33"), QStringLiteral("44.55.77") })
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.collection()->findDevices(address).isEmpty(), 30000);

    QSharedPointer<IZandorDevice> frontEnd = fixture.host.frontEnd()->device(PluginDeviceId);
    QVERIFY(frontEnd);
    IZandorComponentManager* manager = frontEnd->componentManager();
    DeviceCollection* frontEndCollection = manager->deviceCollection();
    FrontEndMirror frontEndMirror(fixture.hub, 1, PluginDeviceId, frontEndCollection);
    QTRY_VERIFY_WITH_TIMEOUT(frontEndCollection->findComponent(component->id()), 5000);
    QScopedPointer<QWidget> dialog(
        manager->editComponent(frontEndCollection->findComponent(component->id()), nullptr));
    QVERIFY(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->show();
    const auto button
        = [&dialog](const char* name) { return dialog->findChild<QPushButton*>(QLatin1String(name)); };
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("statusBar"));
    auto* modemLinks = dialog->findChild<QListWidget*>(QStringLiteral("imAllLinkList"));
    QTRY_COMPARE_WITH_TIMEOUT(modemLinks->count(), 2, 10000);

    // Start: not ready twice, then taken.
    fixture.modem.busyEach(0x64, 2);
    button("allLinkButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.modem.linking, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(button("cancelAllLinkingButton")->isEnabled(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(QLatin1String("Linking mode started")), 10000);
    QCOMPARE(fixture.modem.framesWithCode(0x64).size(), 3);

    // A new device's set button completes the link; the modem, read again, is busy at every
    // step of the read: the new device comes up and neither linked device goes.
    const QByteArray lamp = QByteArray::fromHex("a1b2c3");
    fixture.modem.addDevice(lamp).cat = 0x01;
    fixture.modem.busyEach(0x69, 2);
    fixture.modem.busyEach(0x6A, 2);
    QSignalSpy deleted(fixture.backEndDevice()->componentManager(), &IZandorComponentManager::deleteDevice);
    QVERIFY(fixture.modem.pressSetButton(lamp));
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.collection()->findDevices(QStringLiteral("A1.B2.C3")).isEmpty(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(modemLinks->count(), 3, 10000);
    QVERIFY(button("allLinkButton")->isEnabled());
    QCOMPARE(deleted.count(), 0);
    for (const QString& address : { QStringLiteral("11.22.33"), QStringLiteral("44.55.77") })
        QCOMPARE(fixture.collection()->findDevices(address).size(), 1);
    fixture.modem.busyEach(0x69, 0);
    fixture.modem.busyEach(0x6A, 0);

    // Linking again for the cancels, the start not ready once.
    fixture.modem.busyEach(0x64, 1);
    button("allLinkButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.modem.linking, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(button("cancelAllLinkingButton")->isEnabled(), 10000);

    // Cancel, refused for longer than the modem may be busy: still linking, and shown so.
    fixture.modem.busyEach(0x65, 1000);
    button("cancelAllLinkingButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(QLatin1String("still linking")), 30000);
    QVERIFY(fixture.modem.linking);
    QVERIFY(button("cancelAllLinkingButton")->isEnabled());
    QVERIFY(!button("allLinkButton")->isEnabled());

    // Cancel again, not ready twice, then taken.
    fixture.modem.busyEach(0x65, 2);
    button("cancelAllLinkingButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.modem.linking, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(button("allLinkButton")->isEnabled(), 10000);
    QVERIFY(!button("cancelAllLinkingButton")->isEnabled());
    QTRY_VERIFY(status->text().contains(QLatin1String("cancelled")));

    // Delete the relay's link, the modem busy at each step of the delete and of the read back.
    fixture.modem.busyEach(0x6F, 1);
    fixture.modem.busyEach(0x6A, 1);
    int row = -1;
    for (int i = 0; i < modemLinks->count(); ++i)
        row = modemLinks->item(i)->text().contains(QLatin1String("44.55.77")) ? i : row;
    QVERIFY(row >= 0);
    modemLinks->setCurrentRow(row);
    status->clear();
    button("pushButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!status->text().isEmpty(), 60000);
    QVERIFY2(status->text().contains(QLatin1String("deleted")), qPrintable(status->text()));
    for (const QByteArray& entry : fixture.modem.linkTable)
        QVERIFY(entry.mid(2, 3) != relay);
    QCOMPARE(fixture.modem.linkTable.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.collection()->findDevices(QStringLiteral("44.55.77")).isEmpty(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(modemLinks->count(), 2, 10000);
    QCOMPARE(fixture.collection()->findDevices(QStringLiteral("11.22.33")).size(), 1);
    QCOMPARE(fixture.collection()->findDevices(QStringLiteral("A1.B2.C3")).size(), 1);
    int removals = 0;
    for (const ZandorTest::LogEntry& entry : fixture.host.backEnd()->logs())
        removals += entry.message.contains(QLatin1String("removing device"))
                && entry.message.contains(QLatin1String("44.55.77"))
            ? 1
            : 0;
    QVERIFY(removals >= 1);
    dialog.reset();
}

// The modem's USB adapter pulled out while the program runs and put back under the same name,
// with the shipped timings: the loss is logged when the port reports it and stays a current
// fault until the modem answers again, the devices show in error meanwhile, a user's value fails
// at once with one row naming the device, the command and the reason (the profile's callback
// hears the failure, the control keeps its value), the process stays idle, and once the modem
// is back its devices show present and values go out again.
void TestLinkmodemEndToEnd::modemPulledOutAndPluggedBack()
{
    Fixture fixture;
    fixture.modem.linkTable << ModemEmulator::record(0xE2, 0x01, Dimmer);
    fixture.modem.addDevice(Dimmer).cat = 0x01;
    QVERIFY(fixture.setUp(true));
    Component* component = fixture.addModem(EmptyState);
    QVERIFY(component);
    // The modem's panel in a front end.
    IZandorComponentManager* manager = fixture.host.frontEnd()->device(PluginDeviceId)->componentManager();
    FrontEndMirror frontEndMirror(fixture.hub, 1, PluginDeviceId, manager->deviceCollection());
    QTRY_VERIFY_WITH_TIMEOUT(manager->deviceCollection()->findComponent(component->id()), 5000);
    QScopedPointer<QWidget> panel(
        manager->editComponent(manager->deviceCollection()->findComponent(component->id()), nullptr));
    QVERIFY(panel);
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* identity = panel->findChild<QLabel*>(QStringLiteral("label"));
    QTRY_VERIFY_WITH_TIMEOUT(identity->text().endsWith(QLatin1String("PLM address: 44.55.66")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.collection()->findDevices(QStringLiteral("11.22.33")).isEmpty(), 30000);
    Device* dimmer = fixture.collection()->findDevices(QStringLiteral("11.22.33")).first();
    Control* level = dimmer->controls().first();
    QTRY_COMPARE_WITH_TIMEOUT(level->value(), QStringLiteral("0"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(int(dimmer->status()), int(Device::OK), 30000);
    ZandorTest::BackEndHost* host = fixture.host.backEnd();
    const auto insteonFaults = [host]() {
        QStringList reasons;
        for (const FailureReport::CurrentFault& fault : FailureReport::currentFaults(host)) {
            if (fault.source == QLatin1String("Insteon"))
                reasons << fault.reason;
        }
        return reasons;
    };
    QCOMPARE(insteonFaults(), QStringList());
    host->clearRecords();

    QElapsedTimer clock;
    clock.start();
    fixture.plug->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(rows(host, IZandor6::Error, QStringLiteral("unplugged")).size(), 1, 10000);
    const qint64 lossRowMs = clock.elapsed();
    QVERIFY2(lossRowMs < 2000, qPrintable(QString::number(lossRowMs)));
    QTRY_COMPARE_WITH_TIMEOUT(int(dimmer->status()), int(Device::ERROR), 10000);
    // What a device-manager condition reads.
    const auto storedStatus = [&fixture, level]() {
        Device::Status status = Device::UNKNOWN;
        fixture.runtime->storage()->getDeviceStatusOfControl(level->id(), status);
        return int(status);
    };
    QTRY_COMPARE_WITH_TIMEOUT(storedStatus(), int(Device::ERROR), 10000);
    QCOMPARE(insteonFaults().size(), 1);
    QVERIFY2(
        insteonFaults().first().contains(QStringLiteral("unplugged")), qPrintable(insteonFaults().first()));
    // The panel says why the modem is away instead of showing it as if it were there.
    QTRY_VERIFY_WITH_TIMEOUT(
        identity->text().startsWith(QLatin1String("The modem cannot be reached: the modem on ")), 10000);
    QVERIFY2(identity->text().contains(QStringLiteral("unplugged"))
            && !identity->text().contains(QStringLiteral("44.55.66"))
            && !identity->text().contains(QStringLiteral("CAT")),
        qPrintable(identity->text()));

    fixture.runtime->changeControlValue(level->id(), QStringLiteral("50"), QStringLiteral("user"));
    QTRY_COMPARE_WITH_TIMEOUT(rows(host, IZandor6::Error, QStringLiteral(" failed: ")).size(), 1, 10000);
    const QString failure = rows(host, IZandor6::Error, QStringLiteral(" failed: ")).first();
    for (const QString& part :
        { QStringLiteral("InsteonControl::requestValueChange / "), QStringLiteral("Level"),
            QStringLiteral("11.22.33"), QStringLiteral(" to 50 "), QStringLiteral("unplugged") })
        QVERIFY2(failure.contains(part), qPrintable(failure));
    // The row gives the real reason once; the profile is not asked to send, so its console
    // does not blame the device.
    QVERIFY(!host->consoleLines().contains(QStringLiteral("linkmodem.setValue / 11.22.33 did not answer")));
    QCOMPARE(level->value(), QStringLiteral("0"));
    QCOMPARE(storedStatus(), int(Device::ERROR));

    // Unplugged for 5 s: the port is tried now and then, nothing more.
    const qint64 cpuBefore = processCpuMs();
    QElapsedTimer idle;
    idle.start();
    QTRY_VERIFY_WITH_TIMEOUT(idle.elapsed() >= 5000, 30000);
    const qint64 idleMs = idle.elapsed();
    const qint64 cpuMs = processCpuMs() - cpuBefore;
    QVERIFY2(cpuMs * 20 < idleMs, qPrintable(QStringLiteral("%1 ms CPU in %2 ms").arg(cpuMs).arg(idleMs)));
    // One row for the whole loss, however often the port was tried.
    QCOMPARE(rows(host, IZandor6::Error, QString()).size(), 2);
    QCOMPARE(int(dimmer->status()), int(Device::ERROR));

    clock.restart();
    QVERIFY(fixture.plug->replug());
    QTRY_COMPARE_WITH_TIMEOUT(
        rows(host, IZandor6::Message, QStringLiteral("answers again")).size(), 1, 30000);
    const qint64 answersMs = clock.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(int(dimmer->status()), int(Device::OK), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(storedStatus(), int(Device::OK), 10000);
    fixture.modem.takeFrames();
    fixture.runtime->changeControlValue(level->id(), QStringLiteral("50"), QStringLiteral("user"));
    QTRY_COMPARE_WITH_TIMEOUT(level->value(), QStringLiteral("50"), 30000);
    const qint64 backMs = clock.elapsed();
    QVERIFY(fixture.modem.framesWithCode(0x62).contains(QByteArray::fromHex("02621122330f1180")));
    QVERIFY2(backMs < 10000, qPrintable(QString::number(backMs)));
    QCOMPARE(insteonFaults(), QStringList());
    QCOMPARE(rows(host, IZandor6::Error, QString()).size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(identity->text().endsWith(QLatin1String("PLM address: 44.55.66")), 10000);
    qInfo("loss logged after %lld ms; %lld ms CPU in %lld ms unplugged; modem answers %lld ms and a value "
          "is set %lld ms after it is back",
        lossRowMs, cpuMs, idleMs, answersMs, backMs);
    panel.reset();
    fixture.runtime->shutdown();
}

// Two front ends with the modem dialog open before the modem is plugged in: each asked for a
// state the back end did not have yet, and each gets the modem's identity once it is found.
// Linking started from the second dialog is seen starting and finishing in both, with the new
// device listed in both.
void TestLinkmodemEndToEnd::twoFrontEndsFollowTheModem()
{
    Fixture fixture;
    fixture.modem.addDevice(Dimmer).cat = 0x01;
    ZandorTest::FrontEndHost* second = fixture.host.addFrontEnd(QStringLiteral("second|user"));
    QVERIFY(fixture.setUp(true));
    fixture.plug->unplug();
    Component* component = fixture.addModem(EmptyState);
    QVERIFY(component);

    struct Window {
        DeviceCollection* collection = nullptr;
        std::unique_ptr<FrontEndMirror> mirror;
        QScopedPointer<QWidget> dialog;
        QLabel* identity = nullptr;
        QLabel* status = nullptr;
        QWidget* widget(const char* name) const { return dialog->findChild<QWidget*>(QLatin1String(name)); }
    };
    Window windows[2];
    const ZandorTest::FrontEndHost* hosts[2] = { fixture.host.frontEnd(), second };
    for (int i = 0; i < 2; ++i) {
        Window& window = windows[i];
        IZandorComponentManager* manager = hosts[i]->device(PluginDeviceId)->componentManager();
        QVERIFY(manager);
        window.collection = manager->deviceCollection();
        window.mirror.reset(
            new FrontEndMirror(fixture.hub, ClientId(i + 1), PluginDeviceId, window.collection));
        QTRY_VERIFY_WITH_TIMEOUT(window.collection->findComponent(component->id()), 5000);
        window.dialog.reset(
            manager->editComponent(window.collection->findComponent(component->id()), nullptr));
        QVERIFY(window.dialog);
        window.dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        window.dialog->show();
        window.identity = window.dialog->findChild<QLabel*>(QStringLiteral("label"));
        window.status = window.dialog->findChild<QLabel*>(QStringLiteral("statusBar"));
        QVERIFY(window.identity && window.status);
    }
    for (const Window& window : windows) {
        QVERIFY2(window.identity->text().startsWith(QLatin1String("The modem ")),
            qPrintable(window.identity->text()));
        QVERIFY(!window.identity->text().contains(QLatin1String("44.55.66")));
    }

    // Found within seconds of being plugged in, in both windows.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(fixture.plug->replug());
    for (const Window& window : windows)
        QTRY_VERIFY_WITH_TIMEOUT(
            window.identity->text().endsWith(QLatin1String("PLM address: 44.55.66")), 15000);
    const qint64 foundMs = clock.elapsed();

    fixture.modem.takeFrames();
    QTest::mouseClick(windows[1].widget("allLinkButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.modem.linking, 5000);
    QCOMPARE(fixture.modem.framesWithCode(0x64), QList<QByteArray> { QByteArray::fromHex("02640100") });
    for (const Window& window : windows) {
        QTRY_VERIFY_WITH_TIMEOUT(window.widget("cancelAllLinkingButton")->isEnabled(), 5000);
        QVERIFY(!window.widget("allLinkButton")->isEnabled());
    }
    for (const Window& window : windows)
        QTRY_COMPARE_WITH_TIMEOUT(window.status->text(),
            QStringLiteral("Linking mode started: press the device's set button."), 5000);

    QVERIFY(fixture.modem.pressSetButton(Dimmer));
    const QString completed = QStringLiteral("Linking completed with device 11.22.33 in group 0");
    for (const Window& window : windows) {
        QTRY_VERIFY_WITH_TIMEOUT(window.status->text().startsWith(completed), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window.widget("allLinkButton")->isEnabled(), 5000);
        QVERIFY(!window.widget("cancelAllLinkingButton")->isEnabled());
        auto* devices = window.dialog->findChild<QComboBox*>(QStringLiteral("deviceList"));
        QTRY_COMPARE_WITH_TIMEOUT(devices->count(), 1, 10000);
        QCOMPARE(devices->itemData(0).toString(), QStringLiteral("11.22.33"));
        QTRY_VERIFY_WITH_TIMEOUT(
            !window.collection->findDevices(QStringLiteral("11.22.33")).isEmpty(), 10000);
    }
    QCOMPARE(fixture.modem.framesWithCode(0x64).size(), 1);
    qInfo("the modem plugged in was shown in both windows after %lld ms", foundMs);
    for (Window& window : windows)
        window.dialog.reset();
    fixture.runtime->shutdown();
}

QTEST_MAIN(TestLinkmodemEndToEnd)
#include "tst_linkmodemendtoend.moc"
