#include "backendhost.h"
#include "insteoncomponent.h"
#include "insteoncomponentmanager.h"
#include "insteoncontrol.h"
#include "insteondmdevice.h"
#include "insteonfrontendcomponent.h"
#include "linkmodemtimings.h"
#include "modememulator.h"
#include "modemplug.h"
#include "ptypeer.h"
#include "shared/failurereport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace
{
const QString EmptyState = QStringLiteral("AAAAAAAAAQQAAAAAAAAAAA==");
const QByteArray Dimmer = QByteArray::fromHex("112233");
const QByteArray Relay = QByteArray::fromHex("445577");

// The back end's binding with the shipped profiles, and the emulator playing the modem on a pty.
struct BackEnd {
    ZandorTest::BackEndHost host;
    PtyPeer peer;
    ModemEmulator modem;
    InsteonComponentManager manager { 70 };
    InsteonComponent* component = nullptr;
    bool hub = false;
    // The modem on a line that can be pulled out, instead of on `peer`.
    std::unique_ptr<ModemPlug> plug;

    // On a pseudo-terminal (one that can be pulled out), or as a hub on a local TCP port.
    explicit BackEnd(bool asHub = false, bool pluggable = false)
        : hub(asHub)
    {
        host.lua().setModuleDirectories({ QStringLiteral(ZANDOR_SOURCE_DIR "/src/linkmodem/profiles") });
        host.lua().reset();
        manager.setHost(&host);
        if (hub)
            modem.listen();
        else if (pluggable)
            plug.reset(new ModemPlug(modem));
        else
            modem.attach(&peer);
        modem.replyDelayMs = 1;
    }

    // The dimmer in the modem's link table and on the power line; the caller sets how it answers.
    ModemEmulator::Device& linkDimmer()
    {
        modem.linkTable << ModemEmulator::record(0xE2, 0x01, Dimmer);
        return modem.addDevice(Dimmer);
    }

    InsteonDeviceCollection* collection()
    {
        return static_cast<InsteonDeviceCollection*>(manager.deviceCollection());
    }

    // On the emulator's line, or on `port` when one is given.
    void build(const QString& state, const QString& port = QString())
    {
        Nortavex::Component description;
        description.setId((quint64(1) << 32) + 2);
        description.setPluginId(70);
        description.setInternalId(!port.isEmpty() ? port
                : plug                            ? plug->portName()
                : hub                             ? QStringLiteral("tcp://127.0.0.1:%1").arg(modem.port())
                                                  : peer.slaveName());
        description.setConfig(state);
        component = qobject_cast<InsteonComponent*>(collection()->createComponent(description));
    }

    // A stored device with one control, as the host builds it from storage.
    InsteonControl* addStored(const QString& address, quint64 deviceId, const QString& controlId, quint64 id)
    {
        Nortavex::Device device;
        device.setId(deviceId);
        device.setComponentId(component->id());
        device.setInternalId(address);
        Nortavex::Device* made = collection()->createDevice(device, component);
        Nortavex::Control control;
        control.setId(id);
        control.setDeviceId(deviceId);
        control.setInternalId(controlId);
        return qobject_cast<InsteonControl*>(collection()->createControl(control, made));
    }

    // A stored device with the given controls (ids firstId, firstId + 1, ...), each showing "-".
    Nortavex::Device* addStoredControls(
        const QString& address, quint64 deviceId, const QStringList& controlIds, quint64 firstId)
    {
        Nortavex::Device device;
        device.setId(deviceId);
        device.setComponentId(component->id());
        device.setInternalId(address);
        Nortavex::Device* made = collection()->createDevice(device, component);
        for (int i = 0; i < controlIds.size(); ++i) {
            Nortavex::Control control;
            control.setId(firstId + quint64(i));
            control.setDeviceId(deviceId);
            control.setInternalId(controlIds.at(i));
            collection()->createControl(control, made)->setValue(QStringLiteral("-"));
        }
        return made;
    }

    // Starts the component with one linked device of the given kind and waits until it is up.
    bool startWith(const QByteArray& address, uchar cat, uchar subCat)
    {
        modem.linkTable << ModemEmulator::record(0xE2, 0x01, address);
        ModemEmulator::Device& device
            = modem.device(address) ? *modem.device(address) : modem.addDevice(address);
        device.cat = cat;
        device.subCat = subCat;
        build(EmptyState);
        if (!component)
            return false;
        QSignalSpy initialised(component->plm(), &PLM::nodeInitialized);
        component->start();
        return initialised.wait(5000);
    }
};

// Control values the manager reported, by control id (the last one of each).
QMap<quint64, QString> reported(const QSignalSpy& values)
{
    QMap<quint64, QString> result;
    for (const QList<QVariant>& value : values)
        result.insert(value.at(0).toULongLong(), value.at(1).toString());
    return result;
}

// The log rows of the plug-in at one level that contain the text.
QStringList rows(const ZandorTest::BackEndHost& host, IZandor6::LogLevel level, const QString& text)
{
    QStringList found;
    for (const ZandorTest::LogEntry& entry : host.logs()) {
        if (entry.level == level && entry.source == QLatin1String("Insteon") && entry.message.contains(text))
            found << entry.message;
    }
    return found;
}

const QStringList KeypadControls { "level", "button1", "button2", "button3", "button4", "button5", "button6",
    "button7", "button8" };

class Timings
{
public:
    Timings()
    {
        LinkmodemTimings::current().minderRetryMs = 20;
        LinkmodemTimings::current().minderTries = 3;
        LinkmodemTimings::current().deviceReplyMs = 300;
        LinkmodemTimings::current().stateDebounceMs = 10;
        LinkmodemTimings::current().pacingMs = 1;
    }
    ~Timings() { LinkmodemTimings::reset(); }
};
} // namespace

// The back end's device-manager binding with the shipped profiles against the modem emulator.
class TestInsteonComponent : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<Nortavex::DMObject::Type>(); }
    void newDeviceIsMindedAndCreated_data();
    void newDeviceIsMindedAndCreated();
    void knownDeviceWithoutPingIsInitialisedSilently();
    void silentDeviceFails();
    void valueRequestSendsProfileFrame_data();
    void valueRequestSendsProfileFrame();
    void unsolicitedMessageUpdatesControl();
    void sceneControlSendsAllLink();
    void goneDevicesAreDeleted();
    void stateIsSavedAsBase64();
    void stateKeepsItsDevicesWhileTheTableIsUnread();
    void profileFamilies_data();
    void profileFamilies();
    void userActionsAtDevices_data();
    void userActionsAtDevices();
    void pollReadsDeviceState_data();
    void pollReadsDeviceState();
    void readOnlyControlsRefuseValues();
    void silentModemMarksDevicesInError();
    void refusedOrUnansweredRequestKeepsValue_data();
    void refusedOrUnansweredRequestKeepsValue();
    void silentDeviceShowsErrorUntilItAnswers();
    void busyStartupReadKeepsDevices_data();
    void busyStartupReadKeepsDevices();
    void knownDeviceGoesSilentAndComesBack();
    void lostModemLineIsTriedOftenEnough();
    void modemMissingAtStartFailsCommands_data();
    void modemMissingAtStartFailsCommands();
    void otherModemKeepsEveryDevice();
    void otherModemAtStartKeepsEveryDevice();
    void trafficDuringStartupRead_data();
    void trafficDuringStartupRead();
    void hungModemFailsWaitingCommandsOnce();
    void modemPluggedInAfterStartIsFoundSoon();
    void refusingDeviceIsToldOnceAndAskedLessOften();
    void sceneAnswersOnceAndReadsItsMembers();
    void frontEndLoggingInLaterGetsTheState();
    void commandWhileModemAwayTriesThePort();
};

void TestInsteonComponent::newDeviceIsMindedAndCreated_data()
{
    QTest::addColumn<bool>("hub");
    QTest::newRow("serial") << false;
    QTest::newRow("hub") << true;
}

void TestInsteonComponent::newDeviceIsMindedAndCreated()
{
    QFETCH(bool, hub);
    Timings timings;
    BackEnd backEnd(hub);
    backEnd.linkDimmer().cat = 0x01;
    backEnd.build(EmptyState);
    QVERIFY(backEnd.component);
    QSignalSpy created(&backEnd.manager, &IZandorComponentManager::createDevices);
    backEnd.component->start();
    QVERIFY(created.wait(5000));

    QList<QByteArray> sent = backEnd.modem.framesWithCode(0x62);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).toHex(), QByteArray("0262112233") + "0f0d00");
    QCOMPARE(sent.at(1).toHex(), QByteArray("0262112233") + "0f1000");

    auto description = created.first().first().value<Nortavex::ComponentPtr>();
    QCOMPARE(description->id(), backEnd.component->id());
    QCOMPARE(description->pluginId(), quint64(70));
    const QList<Nortavex::Device*> devices = description->findChildren<Nortavex::Device*>();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.first()->internalId(), QStringLiteral("11.22.33"));
    const QList<Nortavex::Control*> controls = devices.first()->findChildren<Nortavex::Control*>();
    QCOMPARE(controls.size(), 1);
    QCOMPARE(controls.first()->internalId(), QStringLiteral("level"));
    QCOMPARE(controls.first()->dtype(), int(Nortavex::Control::RANGE));
    QVERIFY(backEnd.component->plm()->device(InsteonAddress(0x11, 0x22, 0x33))->isInitialized());
}

// The stored state of a controller that knew the dimmer (engine 1, category 01.20); empty when
// it could not be made.
QString stateKnowingDimmer()
{
    BackEnd first;
    first.linkDimmer().cat = 0x01;
    first.build(EmptyState);
    QSignalSpy created(&first.manager, &IZandorComponentManager::createDevices);
    QSignalSpy config(&first.manager, &IZandorComponentManager::updateConfig);
    first.component->start();
    if (!created.wait(5000))
        return QString();
    // The save that follows the device's initialisation holds its engine and category.
    const int before = config.count();
    if (!QTest::qWaitFor([&config, before] { return config.count() > before; }, 5000))
        return QString();
    const QString saved = config.last().at(2).toString();
    first.component->stop();
    return saved;
}

void TestInsteonComponent::knownDeviceWithoutPingIsInitialisedSilently()
{
    Timings timings;
    // A component built from the state of a controller that knew the dimmer initialises it
    // without any device message.
    const QString saved = stateKnowingDimmer();
    QVERIFY(!saved.isEmpty());
    BackEnd backEnd;
    backEnd.linkDimmer().cat = 0x01;
    backEnd.build(saved);
    InsteonControl* control = backEnd.addStored(QStringLiteral("11.22.33"), 19, QStringLiteral("level"), 23);
    QVERIFY(control);
    QSignalSpy initialised(backEnd.component->plm(), &PLM::nodeInitialized);
    backEnd.component->start();
    QVERIFY(initialised.wait(5000));
    QCOMPARE(backEnd.modem.framesWithCode(0x62).size(), 0);
    QCOMPARE(int(backEnd.component->findDevice(19)->status()), 1);
}

void TestInsteonComponent::silentDeviceFails()
{
    Timings timings;
    BackEnd backEnd;
    backEnd.linkDimmer().silent = true;
    backEnd.build(QString());
    QSignalSpy failed(backEnd.component->plm(), &PLM::nodeFailed);
    QSignalSpy created(&backEnd.manager, &IZandorComponentManager::createDevices);
    backEnd.component->start();
    QVERIFY(failed.wait(10000));
    // Each try is one engine request that the device-message layer itself sends three times.
    QCOMPARE(backEnd.modem.framesWithCode(0x62).size(), 3 * LinkmodemTimings::current().minderTries);
    for (const QByteArray& frame : backEnd.modem.framesWithCode(0x62))
        QCOMPARE(uchar(frame.at(6)), uchar(0x0D));
    QCOMPARE(created.count(), 0);
}

void TestInsteonComponent::valueRequestSendsProfileFrame_data()
{
    QTest::addColumn<uchar>("cat");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("dimmer 50 %") << uchar(0x01) << QStringLiteral("50") << QByteArray("02621122330f1180");
    QTest::newRow("dimmer 100 %") << uchar(0x01) << QStringLiteral("100") << QByteArray("02621122330f11ff");
    QTest::newRow("dimmer 0 %") << uchar(0x01) << QStringLiteral("0") << QByteArray("02621122330f1300");
    QTest::newRow("switch on") << uchar(0x02) << QStringLiteral("1") << QByteArray("02621122330f11ff");
    QTest::newRow("switch off") << uchar(0x02) << QStringLiteral("0") << QByteArray("02621122330f1300");
    QTest::newRow("not a value") << uchar(0x01) << QStringLiteral("bright") << QByteArray();
    QTest::newRow("out of range") << uchar(0x01) << QStringLiteral("101") << QByteArray();
    QTest::newRow("switch half") << uchar(0x02) << QStringLiteral("0.5") << QByteArray();
}

void TestInsteonComponent::valueRequestSendsProfileFrame()
{
    QFETCH(uchar, cat);
    QFETCH(QString, value);
    QFETCH(QByteArray, frame);
    Timings timings;
    BackEnd backEnd;
    backEnd.linkDimmer().cat = cat;
    backEnd.build(EmptyState);
    QSignalSpy initialised(backEnd.component->plm(), &PLM::nodeInitialized);
    backEnd.component->start();
    QVERIFY(initialised.wait(5000));
    InsteonControl* control = backEnd.addStored(QStringLiteral("11.22.33"), 19, QStringLiteral("level"), 23);
    backEnd.modem.takeFrames();
    QSignalSpy values(&backEnd.manager, &IZandorComponentManager::hardwareValueChanged);
    backEnd.collection()->onChangeControlValueRequest(23, value, QStringLiteral("user"));
    if (frame.isEmpty()) {
        // A value that the profile cannot read sends nothing: the next good request's frame is
        // the only one the modem sees.
        backEnd.collection()->onChangeControlValueRequest(23, QStringLiteral("0"), QStringLiteral("user"));
        QTRY_COMPARE(backEnd.modem.framesWithCode(0x62).size(), 1);
        QCOMPARE(uchar(backEnd.modem.framesWithCode(0x62).first().at(6)), uchar(0x13));
        return;
    }
    QTRY_COMPARE(backEnd.modem.framesWithCode(0x62).size(), 1);
    QCOMPARE(backEnd.modem.framesWithCode(0x62).first().toHex(), frame);
    // The device's acknowledgement makes the profile report the new value.
    QTRY_COMPARE(values.count(), 1);
    QCOMPARE(values.first().at(0).toULongLong(), quint64(23));
    QCOMPARE(values.first().at(1).toString(), value);
    QCOMPARE(control->value(), value);
}

void TestInsteonComponent::unsolicitedMessageUpdatesControl()
{
    Timings timings;
    BackEnd backEnd;
    backEnd.linkDimmer().cat = 0x01;
    backEnd.build(EmptyState);
    QSignalSpy initialised(backEnd.component->plm(), &PLM::nodeInitialized);
    backEnd.component->start();
    QVERIFY(initialised.wait(5000));
    InsteonControl* control = backEnd.addStored(QStringLiteral("11.22.33"), 19, QStringLiteral("level"), 23);
    control->setValue(QStringLiteral("0"));
    QSignalSpy values(&backEnd.manager, &IZandorComponentManager::hardwareValueChanged);
    QSignalSpy controlValues(control, &Nortavex::Control::hardwareValueChanged);

    // The on button pressed: a group broadcast of group 1 to the modem.
    backEnd.modem.sendStandard(Dimmer, 0xCB, 0x11, 0x00, QByteArray::fromHex("000001"));
    QTRY_COMPARE(values.count(), 1);
    QCOMPARE(values.first().at(0).toULongLong(), quint64(23));
    QCOMPARE(values.first().at(1).toString(), QStringLiteral("100"));
    QCOMPARE(values.first().at(2).toString(), QStringLiteral("Hardware"));
    QCOMPARE(controlValues.count(), 1);
    QCOMPARE(control->value(), QStringLiteral("100"));
}

void TestInsteonComponent::sceneControlSendsAllLink()
{
    Timings timings;
    BackEnd backEnd;
    backEnd.modem.linkTable << ModemEmulator::record(0xE2, 0x03, Dimmer);
    backEnd.modem.addDevice(Dimmer).cat = 0x01;
    backEnd.build(EmptyState);
    QSignalSpy initialised(backEnd.component->plm(), &PLM::nodeInitialized);
    backEnd.component->start();
    QVERIFY(initialised.wait(5000));
    backEnd.addStored(QStringLiteral("ALLLINK"), 30, QStringLiteral("ALLLINK-3-17"), 31);
    backEnd.addStored(QStringLiteral("ALLLINK"), 32, QStringLiteral("ALLLINK-3"), 33);
    backEnd.modem.takeFrames();

    // Only the group part: nothing is sent (the next good request's frame is the only one).
    backEnd.collection()->onChangeControlValueRequest(33, QStringLiteral("1"), QStringLiteral("user"));
    backEnd.collection()->onChangeControlValueRequest(31, QStringLiteral("whatever"), QStringLiteral("user"));
    QTRY_VERIFY(!backEnd.modem.framesWithCode(0x62).isEmpty());
    const QByteArray broadcast = backEnd.modem.framesWithCode(0x62).first();
    QCOMPARE(broadcast.mid(2, 3).toHex(), QByteArray("000003"));
    QCOMPARE(uchar(broadcast.at(5)) & 0xC0, 0xC0);
    QCOMPARE(uchar(broadcast.at(6)), uchar(0x11));
}

void TestInsteonComponent::goneDevicesAreDeleted()
{
    Timings timings;
    BackEnd backEnd;
    backEnd.linkDimmer().cat = 0x01;
    backEnd.build(EmptyState);
    backEnd.addStored(QStringLiteral("11.22.33"), 19, QStringLiteral("level"), 23);
    backEnd.addStored(QStringLiteral("AA.BB.CC"), 40, QStringLiteral("level"), 41);
    backEnd.addStored(QStringLiteral("ALLLINK"), 30, QStringLiteral("ALLLINK-3-17"), 31);
    QSignalSpy deleted(&backEnd.manager, &IZandorComponentManager::deleteDevice);
    QSignalSpy ready(backEnd.component->plm(), &PLM::initialized);
    backEnd.component->start();
    QVERIFY(ready.wait(20000));
    // Missing from the read is no evidence: the device stays until the modem reports it unlinked.
    QCOMPARE(deleted.count(), 0);
    ready.clear();
    backEnd.modem.write(QByteArray::fromHex("0253ff01aabbcc012041"));
    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 1, 20000);
    QCOMPARE(deleted.first().first().toULongLong(), quint64(40));
}

void TestInsteonComponent::stateIsSavedAsBase64()
{
    Timings timings;
    BackEnd backEnd;
    backEnd.build(QString());
    QSignalSpy config(&backEnd.manager, &IZandorComponentManager::updateConfig);
    QSignalSpy ready(backEnd.component->plm(), &PLM::initialized);
    backEnd.component->start();
    QVERIFY(ready.wait(20000));
    // The state names the modem the devices were read from, after the devices. A save made
    // before the table was read (the port opened, a slow modem) cannot name it yet.
    const QString expected = QString::fromLatin1(
        (QByteArray::fromBase64(EmptyState.toLatin1()) + backEnd.modem.modemAddress).toBase64());
    QTRY_VERIFY_WITH_TIMEOUT(!config.isEmpty() && config.last().at(2).toString() == expected, 10000);
    QCOMPARE(config.last().at(0).value<Nortavex::DMObject::Type>(), Nortavex::DMObject::COMPONENT);
    QCOMPARE(config.last().at(1).toULongLong(), backEnd.component->id());
    QCOMPARE(config.last().at(3).toString(), QStringLiteral("hardware"));
}

// The state is saved whenever the front ends are shown one, also while a busy modem's link table
// is not read yet: the devices stored the last time stay in it, with what was learned of them.
void TestInsteonComponent::stateKeepsItsDevicesWhileTheTableIsUnread()
{
    Timings timings;
    const QString saved = stateKnowingDimmer();
    QVERIFY(!saved.isEmpty());
    BackEnd backEnd;
    backEnd.linkDimmer().cat = 0x01;
    backEnd.modem.busyEach(0x69, 1000000);
    backEnd.build(saved);
    QVERIFY(backEnd.addStored(QStringLiteral("11.22.33"), 19, QStringLiteral("level"), 23));
    QSignalSpy config(&backEnd.manager, &IZandorComponentManager::updateConfig);
    backEnd.component->start();
    QTRY_VERIFY_WITH_TIMEOUT(!backEnd.modem.framesWithCode(0x69).isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!config.isEmpty(), 10000);
    for (const QList<QVariant>& update : qAsConst(config))
        QCOMPARE(update.at(2).toString(), saved);
    backEnd.component->stop();
}

void TestInsteonComponent::profileFamilies_data()
{
    QTest::addColumn<uchar>("cat");
    QTest::addColumn<uchar>("subCat");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("controls"); // internal id ":" dtype
    QTest::newRow("dimmer") << uchar(0x01) << uchar(0x20) << "Dimmable Lighting Control (01.20) 11.22.33"
                            << QStringList { "level:4" };
    QTest::newRow("relay") << uchar(0x02) << uchar(0x2A) << "Switched Lighting Control (02.2A) 11.22.33"
                           << QStringList { "level:2" };
    QStringList dimmerKeypad { "level:4" };
    QStringList relayKeypad { "level:2" };
    for (int button = 1; button <= 8; ++button) {
        dimmerKeypad << QStringLiteral("button%1:0").arg(button);
        relayKeypad << QStringLiteral("button%1:0").arg(button);
    }
    QTest::newRow("keypad dimmer") << uchar(0x01) << uchar(0x1C) << "KeypadLinc (01.1C) 11.22.33"
                                   << dimmerKeypad;
    QTest::newRow("keypad relay") << uchar(0x02) << uchar(0x0F) << "KeypadLinc (02.0F) 11.22.33"
                                  << relayKeypad;
    QTest::newRow("meter") << uchar(0x09) << uchar(0x07) << "iMeter (09.07) 11.22.33"
                           << QStringList { "power:0", "energy:0" };
    QTest::newRow("thermostat") << uchar(0x05) << uchar(0x0B) << "Climate Control (05.0B) 11.22.33"
                                << QStringList();
}

// Each family gets its name and its controls from the shipped profiles; other categories are
// only named.
void TestInsteonComponent::profileFamilies()
{
    QFETCH(uchar, cat);
    QFETCH(uchar, subCat);
    QFETCH(QString, name);
    QFETCH(QStringList, controls);
    Timings timings;
    BackEnd backEnd;
    QSignalSpy created(&backEnd.manager, &IZandorComponentManager::createDevices);
    QVERIFY(backEnd.startWith(Dimmer, cat, subCat));
    QCOMPARE(backEnd.component->plm()->device(InsteonAddress(0x11, 0x22, 0x33))->name(), name);
    if (controls.isEmpty()) {
        if (!created.isEmpty())
            QVERIFY(created.first()
                        .first()
                        .value<Nortavex::ComponentPtr>()
                        ->findChildren<Nortavex::Device*>()
                        .isEmpty());
        return;
    }
    QTRY_COMPARE(created.count(), 1);
    auto description = created.first().first().value<Nortavex::ComponentPtr>();
    const QList<Nortavex::Device*> devices = description->findChildren<Nortavex::Device*>();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.first()->name(), name);
    QStringList made;
    for (Nortavex::Control* control : devices.first()->findChildren<Nortavex::Control*>())
        made << QStringLiteral("%1:%2").arg(control->internalId()).arg(control->dtype());
    QCOMPARE(made, controls);
}

void TestInsteonComponent::userActionsAtDevices_data()
{
    QTest::addColumn<uchar>("cat");
    QTest::addColumn<uchar>("subCat");
    QTest::addColumn<QString>("action"); // "press <group> <cmd1>" or "hold <level>"
    QTest::addColumn<QStringList>("values"); // "<control index>=<value>", in control order
    QTest::newRow("keypad button 3 on")
        << uchar(0x01) << uchar(0x1C) << "press 3 17" << QStringList { "3=1" };
    QTest::newRow("keypad button 6 off")
        << uchar(0x01) << uchar(0x1C) << "press 6 19" << QStringList { "6=0" };
    QTest::newRow("keypad load off") << uchar(0x02) << uchar(0x0F) << "press 1 19"
                                     << QStringList { "0=0", "1=0" };
    QTest::newRow("keypad load fast on")
        << uchar(0x01) << uchar(0x1C) << "press 1 18" << QStringList { "0=100", "1=1" };
    QTest::newRow("dimmer held to half")
        << uchar(0x01) << uchar(0x20) << "hold 128" << QStringList { "0=50" };
    QTest::newRow("relay held") << uchar(0x02) << uchar(0x2A) << "hold 255" << QStringList { "0=1" };
}

// Button presses update the pressed button's state (and the load's level for the load's own
// button); a manual change ends with a status request whose answer gives the new level.
void TestInsteonComponent::userActionsAtDevices()
{
    QFETCH(uchar, cat);
    QFETCH(uchar, subCat);
    QFETCH(QString, action);
    QFETCH(QStringList, values);
    Timings timings;
    BackEnd backEnd;
    QVERIFY(backEnd.startWith(Dimmer, cat, subCat));
    const bool keypad = subCat == 0x1C || subCat == 0x0F;
    backEnd.addStoredControls(
        QStringLiteral("11.22.33"), 19, keypad ? KeypadControls : QStringList { "level" }, 100);
    QSignalSpy changes(&backEnd.manager, &IZandorComponentManager::hardwareValueChanged);
    backEnd.modem.takeFrames();
    const QStringList words = action.split(QLatin1Char(' '));
    if (words.first() == QLatin1String("press")) {
        QVERIFY(backEnd.modem.pressButton(Dimmer, uchar(words.at(1).toInt()), uchar(words.at(2).toInt())));
    } else {
        QVERIFY(backEnd.modem.holdButton(Dimmer, true, uchar(words.at(1).toInt())));
        QTRY_COMPARE(backEnd.modem.framesWithCode(0x62).size(), 1);
        QCOMPARE(backEnd.modem.framesWithCode(0x62).first().toHex(), QByteArray("02621122330f1900"));
    }
    QMap<quint64, QString> expected;
    for (const QString& value : values)
        expected.insert(
            100 + value.section(QLatin1Char('='), 0, 0).toULongLong(), value.section(QLatin1Char('='), 1));
    QTRY_COMPARE(reported(changes), expected);
}

void TestInsteonComponent::pollReadsDeviceState_data()
{
    QTest::addColumn<uchar>("cat");
    QTest::addColumn<uchar>("subCat");
    QTest::addColumn<QStringList>("controls");
    QTest::addColumn<QStringList>("frames"); // the 0x62 frames the poll sends
    QTest::addColumn<QStringList>("values"); // by control index
    QTest::newRow("keypad level and LEDs")
        << uchar(0x01) << uchar(0x1C) << KeypadControls
        << QStringList { "02621122330f1900", "02621122330f1901" }
        << QStringList { "0=50", "1=1", "2=0", "3=1", "4=0", "5=0", "6=0", "7=0", "8=1" };
    QTest::newRow("meter power and energy")
        << uchar(0x09) << uchar(0x07) << QStringList { "power", "energy" }
        << QStringList { "02621122330f8200" } << QStringList { "0=1234", "1=318.141" };
}

// Starting a device-manager device polls the device: a keypad's level and button LEDs, a meter's
// power and energy.
void TestInsteonComponent::pollReadsDeviceState()
{
    QFETCH(uchar, cat);
    QFETCH(uchar, subCat);
    QFETCH(QStringList, controls);
    QFETCH(QStringList, frames);
    QFETCH(QStringList, values);
    Timings timings;
    BackEnd backEnd;
    ModemEmulator::Device& device = backEnd.modem.addDevice(Dimmer);
    device.level = 0x80;
    device.ledMask = 0x85;
    device.power = 1234;
    device.energy = 0x00100000;
    QVERIFY(backEnd.startWith(Dimmer, cat, subCat));
    Nortavex::Device* stored = backEnd.addStoredControls(QStringLiteral("11.22.33"), 19, controls, 100);
    QSignalSpy changes(&backEnd.manager, &IZandorComponentManager::hardwareValueChanged);
    backEnd.modem.takeFrames();
    stored->start();
    QMap<quint64, QString> expected;
    for (const QString& value : values)
        expected.insert(
            100 + value.section(QLatin1Char('='), 0, 0).toULongLong(), value.section(QLatin1Char('='), 1));
    QTRY_COMPARE(reported(changes), expected);
    QStringList sent;
    for (const QByteArray& frame : backEnd.modem.framesWithCode(0x62))
        sent << QString::fromLatin1(frame.toHex());
    QCOMPARE(sent, frames);
}

// Button states and meter values are read-only: a value request for them sends nothing.
void TestInsteonComponent::readOnlyControlsRefuseValues()
{
    Timings timings;
    BackEnd backEnd;
    QVERIFY(backEnd.startWith(Dimmer, 0x01, 0x1C));
    backEnd.addStoredControls(QStringLiteral("11.22.33"), 19, KeypadControls, 100);
    backEnd.modem.takeFrames();
    backEnd.collection()->onChangeControlValueRequest(103, QStringLiteral("1"), QStringLiteral("user"));
    backEnd.collection()->onChangeControlValueRequest(100, QStringLiteral("0"), QStringLiteral("user"));
    QTRY_COMPARE(backEnd.modem.framesWithCode(0x62).size(), 1);
    QCOMPARE(backEnd.modem.framesWithCode(0x62).first().toHex(), QByteArray("02621122330f1300"));
}

// A modem that does not answer: every device of the component shows a hardware error and the
// host log gets one error row, however often the modem is asked; its first answer gives each
// device back the status it had, with one row saying so.
void TestInsteonComponent::silentModemMarksDevicesInError()
{
    Timings timings;
    LinkmodemTimings::current().modemCommandMs = 100;
    LinkmodemTimings::current().infoRetryMs = 20;
    LinkmodemTimings::current().reopenMaxMs = 100;
    BackEnd backEnd;
    backEnd.modem.silenceNext(1000);
    backEnd.build(EmptyState);
    backEnd.addStored(QStringLiteral("11.22.33"), 19, QStringLiteral("level"), 23);
    backEnd.addStored(QStringLiteral("ALLLINK"), 30, QStringLiteral("ALLLINK-3-17"), 31);
    Nortavex::Device* dimmer = backEnd.component->findDevice(19);
    Nortavex::Device* scenes = backEnd.component->findDevice(30);
    dimmer->setStatus(Nortavex::Device::OK);
    QSignalSpy statuses(&backEnd.manager, &IZandorComponentManager::hardwareStatusChanged);
    backEnd.component->start();
    QTRY_VERIFY_WITH_TIMEOUT(backEnd.modem.framesWithCode(0x60).size() >= 9, 30000);
    QCOMPARE(dimmer->status(), Nortavex::Device::ERROR);
    QCOMPARE(scenes->status(), Nortavex::Device::ERROR);
    QCOMPARE(statuses.count(), 2);
    int errors = 0;
    for (const ZandorTest::LogEntry& entry : backEnd.host.logs())
        errors += entry.level == IZandor6::Error ? 1 : 0;
    QCOMPARE(errors, 1);

    backEnd.modem.silenceNext(0);
    QTRY_COMPARE_WITH_TIMEOUT(dimmer->status(), Nortavex::Device::OK, 30000);
    QCOMPARE(scenes->status(), Nortavex::Device::UNKNOWN);
    errors = 0;
    int messages = 0;
    for (const ZandorTest::LogEntry& entry : backEnd.host.logs()) {
        errors += entry.level == IZandor6::Error ? 1 : 0;
        messages += entry.level == IZandor6::Message ? 1 : 0;
    }
    QCOMPARE(errors, 1);
    QCOMPARE(messages, 1);
    backEnd.component->stop();
}

// A device that refuses a request (its reply carries the NAK bits) or does not answer it has
// not taken the value: the control keeps the one it had, nothing is reported, and one line
// names the device and what happened. This holds for a user's value and for a status poll.
void TestInsteonComponent::refusedOrUnansweredRequestKeepsValue_data()
{
    QTest::addColumn<bool>("poll");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("line");
    QTest::newRow("set refused") << false << false
                                 << QStringLiteral(
                                        "linkmodem.setValue / 11.22.33 refused command 11 with NAK FF");
    QTest::newRow("set unanswered") << false << true
                                    << QStringLiteral("linkmodem.setValue / 11.22.33 did not answer");
    QTest::newRow("poll refused") << true << false
                                  << QStringLiteral(
                                         "linkmodem.poll / 11.22.33 refused command 19 with NAK FF");
}

void TestInsteonComponent::refusedOrUnansweredRequestKeepsValue()
{
    QFETCH(bool, poll);
    QFETCH(bool, silent);
    QFETCH(QString, line);
    Timings timings;
    BackEnd backEnd;
    QVERIFY(backEnd.startWith(Dimmer, 0x01, 0x20));
    Nortavex::Device* stored
        = backEnd.addStoredControls(QStringLiteral("11.22.33"), 19, { QStringLiteral("level") }, 23);
    Nortavex::Control* level = stored->findChildren<Nortavex::Control*>().first();
    level->setValue(QStringLiteral("40"));
    ModemEmulator::Device& device = *backEnd.modem.device(Dimmer);
    device.naksAll = !silent;
    device.silent = silent;
    backEnd.modem.takeFrames();
    backEnd.host.clearRecords();
    QSignalSpy values(&backEnd.manager, &IZandorComponentManager::hardwareValueChanged);
    if (poll)
        stored->start();
    else
        backEnd.collection()->onChangeControlValueRequest(23, QStringLiteral("50"), QStringLiteral("user"));
    QTRY_VERIFY_WITH_TIMEOUT(backEnd.host.consoleLines().contains(line), 5000);
    QTest::qWait(50);
    QCOMPARE(backEnd.host.consoleLines().filter(QStringLiteral("11.22.33")), QStringList { line });
    QCOMPARE(values.count(), 0);
    QCOMPARE(level->value(), QStringLiteral("40"));
    QVERIFY(!backEnd.modem.framesWithCode(0x62).isEmpty());
}

// A device that stops answering shows in error while it is silent, is asked again after pauses
// that grow, and shows as present again once it answers; the host log tells each change once.
void TestInsteonComponent::silentDeviceShowsErrorUntilItAnswers()
{
    Timings timings;
    LinkmodemTimings::current().minderTries = 20;
    BackEnd backEnd;
    backEnd.linkDimmer().silent = true;
    backEnd.build(EmptyState);
    Nortavex::Device* stored
        = backEnd.addStoredControls(QStringLiteral("11.22.33"), 19, { QStringLiteral("level") }, 23);
    QSignalSpy initialised(backEnd.component->plm(), &PLM::nodeInitialized);
    backEnd.component->start();
    QTRY_COMPARE_WITH_TIMEOUT(int(stored->status()), int(Nortavex::Device::ERROR), 5000);
    // Three more tries: the log line stays one.
    QTRY_VERIFY_WITH_TIMEOUT(backEnd.modem.framesWithCode(0x62).size() >= 4 * 3, 10000);
    const auto lines = [&backEnd](const QString& text) {
        int count = 0;
        for (const ZandorTest::LogEntry& entry : backEnd.host.logs())
            count += entry.message.contains(text) ? 1 : 0;
        return count;
    };
    QCOMPARE(lines(QStringLiteral("11.22.33 does not answer")), 1);
    QCOMPARE(int(stored->status()), int(Nortavex::Device::ERROR));
    backEnd.modem.device(Dimmer)->silent = false;
    QVERIFY(initialised.wait(10000));
    QCOMPARE(int(stored->status()), int(Nortavex::Device::OK));
    QCOMPARE(lines(QStringLiteral("11.22.33 answers again")), 1);
    QCOMPARE(lines(QStringLiteral("11.22.33 does not answer")), 1);
}

// The guide gives a busy modem's answer to Get First and Get Next the bytes of "empty" and "no
// more records". At start-up such answers must not cost the user a stored device, however long
// the busy spell and however often two short reads agree; a device missing from the read is kept
// too (a read that stops short proves nothing), and one row names it.
void TestInsteonComponent::busyStartupReadKeepsDevices_data()
{
    QTest::addColumn<int>("busyAt"); // a Get Next from the first, -1 Get First, -2 every step
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("oneGone");
    QTest::newRow("twice after the first record") << 0 << 2 << false;
    QTest::newRow("three times after the second record") << 1 << 3 << false;
    QTest::newRow("three times at Get First") << -1 << 3 << false;
    QTest::newRow("twice at every step") << -2 << 2 << false;
    QTest::newRow("one device gone, twice at every step") << -2 << 2 << true;
    QTest::newRow("22 times at Get First") << -1 << 22 << false;
    QTest::newRow("24 times after the second record") << 1 << 24 << false;
    QTest::newRow("22 times at every step") << -2 << 22 << false;
}

void TestInsteonComponent::busyStartupReadKeepsDevices()
{
    QFETCH(int, busyAt);
    QFETCH(int, times);
    QFETCH(bool, oneGone);
    Timings timings;
    LinkmodemTimings::current().modemBusyPauseMs = 30;
    LinkmodemTimings::current().walkEndConfirmMs = 30;
    BackEnd backEnd;
    const QList<QByteArray> addresses { Dimmer, Relay, QByteArray::fromHex("aabbcc"),
        QByteArray::fromHex("ddeeff") };
    for (int i = 0; i < addresses.size(); ++i) {
        if (!(oneGone && i == addresses.size() - 1))
            backEnd.modem.linkTable << ModemEmulator::record(0xE2, 0x01, addresses.at(i));
        backEnd.modem.addDevice(addresses.at(i)).cat = 0x01;
    }
    if (busyAt >= 0) {
        backEnd.modem.busyGetNextAt(busyAt, times);
    } else if (busyAt == -1) {
        backEnd.modem.busyGetFirst(times);
    } else {
        backEnd.modem.busyEach(0x69, times);
        backEnd.modem.busyEach(0x6A, times);
    }
    backEnd.build(EmptyState);
    const QStringList texts { "11.22.33", "44.55.77", "AA.BB.CC", "DD.EE.FF" };
    for (int i = 0; i < texts.size(); ++i)
        backEnd.addStored(texts.at(i), quint64(100 + 10 * i), QStringLiteral("level"), quint64(101 + 10 * i));
    QSignalSpy deleted(&backEnd.manager, &IZandorComponentManager::deleteDevice);
    QSignalSpy ready(backEnd.component->plm(), &PLM::initialized);
    backEnd.component->start();
    QVERIFY(ready.wait(20000));
    QVERIFY(ready.first().first().toBool());
    QStringList removals;
    for (const ZandorTest::LogEntry& entry : backEnd.host.logs()) {
        if (entry.message.contains(QLatin1String("removing device")))
            removals << entry.message;
    }
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(removals, QStringList());
    QCOMPARE(backEnd.component->plm()->devices().size(), 4);
    const QStringList notWhole
        = rows(backEnd.host, IZandor6::Warning, QStringLiteral("could not be read whole"));
    if (oneGone) {
        QCOMPARE(notWhole.size(), 1);
        QVERIFY2(notWhole.first().contains(QLatin1String("DD.EE.FF")), qPrintable(notWhole.first()));
    }
    QVERIFY(notWhole.size() <= 1);
}

// A device known from an earlier run (engine and identity stored, so nothing is asked at start)
// that stops answering: its failed exchange shows it in error with one row, the value request
// fails with one row naming the device, the command and the reason, and it is asked now and
// then; once it answers it shows present again with one row, and values go out again.
void TestInsteonComponent::knownDeviceGoesSilentAndComesBack()
{
    Timings timings;
    const QString saved = stateKnowingDimmer();
    QVERIFY(!saved.isEmpty());
    BackEnd backEnd;
    backEnd.linkDimmer().cat = 0x01;
    backEnd.build(saved);
    Nortavex::Device* stored
        = backEnd.addStoredControls(QStringLiteral("11.22.33"), 19, { QStringLiteral("level") }, 23);
    Nortavex::Control* level = stored->findChildren<Nortavex::Control*>().first();
    QSignalSpy initialised(backEnd.component->plm(), &PLM::nodeInitialized);
    backEnd.component->start();
    QVERIFY(initialised.wait(5000));
    QCOMPARE(int(stored->status()), int(Nortavex::Device::OK));
    QCOMPARE(backEnd.modem.framesWithCode(0x62).size(), 0);

    backEnd.modem.device(Dimmer)->silent = true;
    backEnd.host.clearRecords();
    backEnd.collection()->onChangeControlValueRequest(23, QStringLiteral("50"), QStringLiteral("user"));
    QTRY_COMPARE_WITH_TIMEOUT(int(stored->status()), int(Nortavex::Device::ERROR), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        rows(backEnd.host, IZandor6::Error, QStringLiteral(" failed: ")).size(), 1, 10000);
    QCOMPARE(rows(backEnd.host, IZandor6::Error, QStringLiteral(" failed: ")).first(),
        QStringLiteral("InsteonControl::requestValueChange / setting level of 11.22.33 to 50 failed: device "
                       "11.22.33 does not answer"));
    QCOMPARE(rows(backEnd.host, IZandor6::Error, QStringLiteral("11.22.33 does not answer")).size(), 2);
    QVERIFY(
        backEnd.host.consoleLines().contains(QStringLiteral("linkmodem.setValue / 11.22.33 did not answer")));
    // Asked again now and then, the row stays one.
    const auto engineQueries = [&backEnd] {
        int count = 0;
        for (const QByteArray& frame : backEnd.modem.framesWithCode(0x62))
            count += uchar(frame.at(6)) == 0x0D ? 1 : 0;
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(engineQueries() >= 2 * 3, 20000);
    QCOMPARE(rows(backEnd.host, IZandor6::Error, QString()).size(), 2);
    QCOMPARE(int(stored->status()), int(Nortavex::Device::ERROR));
    QCOMPARE(level->value(), QStringLiteral("-"));
    // A front end that logs in now still reads why the device is in error.
    const auto faults = [&backEnd] {
        QStringList reasons;
        for (const Nortavex::FailureReport::CurrentFault& fault :
            Nortavex::FailureReport::currentFaults(&backEnd.host))
            reasons << fault.reason;
        return reasons;
    };
    QCOMPARE(faults(), QStringList { QStringLiteral("InsteonNodeMinder / device 11.22.33 does not answer") });

    backEnd.modem.device(Dimmer)->silent = false;
    QTRY_COMPARE_WITH_TIMEOUT(int(stored->status()), int(Nortavex::Device::OK), 20000);
    QCOMPARE(rows(backEnd.host, IZandor6::Message, QStringLiteral("11.22.33 answers again")).size(), 1);
    QCOMPARE(faults(), QStringList());
    backEnd.collection()->onChangeControlValueRequest(23, QStringLiteral("50"), QStringLiteral("user"));
    QTRY_COMPARE_WITH_TIMEOUT(level->value(), QStringLiteral("50"), 10000);
    QCOMPARE(rows(backEnd.host, IZandor6::Error, QString()).size(), 2);
    QCOMPARE(int(stored->status()), int(Nortavex::Device::OK));
    backEnd.component->stop();
}

// A modem line that was up and went away is tried again often enough that a modem plugged back
// after a long while is found soon: the waits between attempts stop growing at their ceiling
// (300 ms here; doubling alone would wait 6.4 s by then).
void TestInsteonComponent::lostModemLineIsTriedOftenEnough()
{
    Timings timings;
    LinkmodemTimings::current().reopenAfterLossMs = 100;
    LinkmodemTimings::current().reopenLostMaxMs = 300;
    BackEnd backEnd(false, true);
    QVERIFY(backEnd.startWith(Dimmer, 0x01, 0x20));
    backEnd.host.clearRecords();
    QElapsedTimer clock;
    clock.start();
    backEnd.plug->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(
        rows(backEnd.host, IZandor6::Error, QStringLiteral("unplugged")).size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= 6500, 30000);
    clock.restart();
    QVERIFY(backEnd.plug->replug());
    QTRY_COMPARE_WITH_TIMEOUT(
        rows(backEnd.host, IZandor6::Message, QStringLiteral("answers again")).size(), 1, 20000);
    const qint64 backMs = clock.elapsed();
    QVERIFY2(backMs < 3000, qPrintable(QString::number(backMs)));
    QCOMPARE(rows(backEnd.host, IZandor6::Error, QString()).size(), 1);
    backEnd.component->stop();
}

// A modem whose port is missing since the start: no device is known yet, so a value for a stored
// device or a scene cannot be sent; each request fails with one row naming the device, the
// command and the modem's reason, and the devices show in error.
void TestInsteonComponent::modemMissingAtStartFailsCommands_data()
{
    QTest::addColumn<quint64>("controlId");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("command");
    QTest::newRow("device") << quint64(23) << QStringLiteral("50")
                            << QStringLiteral("setting level of 11.22.33 to 50 failed: port ");
    QTest::newRow("scene") << quint64(31) << QStringLiteral("1")
                           << QStringLiteral("setting ALLLINK-3-17 of ALLLINK to 1 failed: port ");
}

void TestInsteonComponent::modemMissingAtStartFailsCommands()
{
    QFETCH(quint64, controlId);
    QFETCH(QString, value);
    QFETCH(QString, command);
    Timings timings;
    BackEnd backEnd;
    QTemporaryDir dir;
    const QString port = dir.filePath(QStringLiteral("ttyMissing"));
    backEnd.build(EmptyState, port);
    backEnd.addStored(QStringLiteral("11.22.33"), 19, QStringLiteral("level"), 23);
    backEnd.addStored(QStringLiteral("ALLLINK"), 30, QStringLiteral("ALLLINK-3-17"), 31);
    Nortavex::Device* dimmer = backEnd.component->findDevice(19);
    backEnd.component->start();
    QTRY_COMPARE_WITH_TIMEOUT(int(dimmer->status()), int(Nortavex::Device::ERROR), 5000);
    QCOMPARE(int(backEnd.component->findDevice(30)->status()), int(Nortavex::Device::ERROR));
    QCOMPARE(rows(backEnd.host, IZandor6::Error, QStringLiteral("cannot be opened")).size(), 1);
    backEnd.collection()->onChangeControlValueRequest(controlId, value, QStringLiteral("user"));
    const QStringList failed = rows(backEnd.host, IZandor6::Error, QStringLiteral(" failed: "));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.first().startsWith(QStringLiteral("InsteonControl::requestValueChange / ") + command)
            && failed.first().contains(port) && failed.first().contains(QStringLiteral("cannot be opened")),
        qPrintable(failed.first()));
    backEnd.component->stop();
}

// Another modem under the same port name (a replacement, or the wrong one): every device stays,
// one row and the modem's state say so, commands fail with that reason, and nothing is deleted
// until the user adopts its table. The user's modem put back is taken as before.
void TestInsteonComponent::otherModemKeepsEveryDevice()
{
    Timings timings;
    BackEnd backEnd(false, true);
    backEnd.modem.linkTable << ModemEmulator::record(0xE2, 0x01, Dimmer)
                            << ModemEmulator::record(0xE2, 0x01, Relay);
    backEnd.modem.addDevice(Dimmer).cat = 0x01;
    backEnd.modem.addDevice(Relay).cat = 0x02;
    backEnd.build(EmptyState);
    Nortavex::Device* dimmer
        = backEnd.addStoredControls(QStringLiteral("11.22.33"), 19, { QStringLiteral("level") }, 23);
    backEnd.addStoredControls(QStringLiteral("44.55.77"), 29, { QStringLiteral("level") }, 33);
    QSignalSpy deleted(&backEnd.manager, &IZandorComponentManager::deleteDevice);
    QSignalSpy ready(backEnd.component->plm(), &PLM::initialized);
    backEnd.component->start();
    QVERIFY(ready.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(int(dimmer->status()), int(Nortavex::Device::OK), 10000);
    PLM* plm = backEnd.component->plm();

    const QByteArray userModem = backEnd.modem.modemAddress;
    const QList<QByteArray> userTable = backEnd.modem.linkTable;
    auto swapTo = [&backEnd](const QByteArray& address, const QList<QByteArray>& table) {
        backEnd.plug->unplug();
        backEnd.modem.modemAddress = address;
        backEnd.modem.linkTable = table;
        QVERIFY(backEnd.plug->replug());
    };
    const QString other = QStringLiteral("is another modem (AA.BB.01)");
    swapTo(
        QByteArray::fromHex("aabb01"), { ModemEmulator::record(0xE2, 0x01, QByteArray::fromHex("998877")) });
    QTRY_COMPARE_WITH_TIMEOUT(rows(backEnd.host, IZandor6::Warning, other).size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(int(dimmer->status()), int(Nortavex::Device::ERROR), 10000);
    QVERIFY(plm->isOtherModem());
    QVERIFY2(plm->modemFault().contains(other), qPrintable(plm->modemFault()));
    QCOMPARE(plm->devices().size(), 2);
    QVERIFY(!plm->device(InsteonAddress(0x99, 0x88, 0x77)));
    const int sends = backEnd.modem.framesWithCode(0x62).size();
    backEnd.collection()->onChangeControlValueRequest(23, QStringLiteral("50"), QStringLiteral("user"));
    QCOMPARE(rows(backEnd.host, IZandor6::Error, other).size(), 1);
    QCOMPARE(backEnd.modem.framesWithCode(0x62).size(), sends);
    // The modem on the port answers, but it is not the user's: that one row says it.
    QCOMPARE(rows(backEnd.host, IZandor6::Message, QStringLiteral("answers again")).size(), 0);

    // The user's modem is back: everything as before, one row naming it, no deletion.
    ready.clear();
    swapTo(userModem, userTable);
    QTRY_COMPARE_WITH_TIMEOUT(rows(backEnd.host, IZandor6::Message,
                                  QStringLiteral("(44.55.66) is again the one the devices were read from"))
                                  .size(),
        1, 20000);
    QCOMPARE(rows(backEnd.host, IZandor6::Message, QStringLiteral("answers again")).size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!plm->isOtherModem(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(int(dimmer->status()), int(Nortavex::Device::OK), 10000);
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(rows(backEnd.host, IZandor6::Warning, other).size(), 1);

    // The other modem again, and this time the user adopts its table.
    swapTo(QByteArray::fromHex("aabb01"), { ModemEmulator::record(0xE2, 0x01, Relay) });
    QTRY_COMPARE_WITH_TIMEOUT(rows(backEnd.host, IZandor6::Warning, other).size(), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(plm->allLinks().size(), 1, 10000);
    QCOMPARE(deleted.count(), 0);
    plm->adoptLinkTable();
    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 1, 20000);
    QCOMPARE(deleted.first().first().toULongLong(), quint64(19));
    QCOMPARE(plm->devices().size(), 1);
    QVERIFY(!plm->isOtherModem());
    QCOMPARE(plm->tableAddress(), InsteonAddress(0xAA, 0xBB, 0x01));
    backEnd.component->stop();
}

// The stored state names the modem its devices were read from: another one found at the start
// keeps every device as well.
void TestInsteonComponent::otherModemAtStartKeepsEveryDevice()
{
    Timings timings;
    const QString saved = stateKnowingDimmer();
    QVERIFY(!saved.isEmpty());
    BackEnd backEnd;
    backEnd.modem.modemAddress = QByteArray::fromHex("aabb01");
    backEnd.modem.addDevice(Dimmer).cat = 0x01;
    backEnd.build(saved);
    backEnd.addStoredControls(QStringLiteral("11.22.33"), 19, { QStringLiteral("level") }, 23);
    QSignalSpy deleted(&backEnd.manager, &IZandorComponentManager::deleteDevice);
    QSignalSpy ready(backEnd.component->plm(), &PLM::initialized);
    backEnd.component->start();
    QTRY_COMPARE_WITH_TIMEOUT(
        rows(backEnd.host, IZandor6::Warning, QStringLiteral("is another modem (AA.BB.01)")).size(), 1,
        10000);
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 10000);
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(backEnd.component->plm()->devices().size(), 1);
    QCOMPARE(int(backEnd.component->findDevice(19)->status()), int(Nortavex::Device::ERROR));
    backEnd.component->stop();
}

// What the modem passes on at any time (a chatty device, a held button) and a modem that echoes
// every command twice must not keep the start-up read from ending: both devices come up, and a
// value goes out to the device once.
void TestInsteonComponent::trafficDuringStartupRead_data()
{
    QTest::addColumn<int>("chattyMs"); // a device message this often during the read, 0: none
    QTest::addColumn<bool>("echoTwice");
    QTest::newRow("device talking every 300 ms") << 300 << false;
    QTest::newRow("device talking every 100 ms") << 100 << false;
    QTest::newRow("every echo twice") << 0 << true;
    QTest::newRow("both") << 300 << true;
}

void TestInsteonComponent::trafficDuringStartupRead()
{
    QFETCH(int, chattyMs);
    QFETCH(bool, echoTwice);
    Timings timings;
    BackEnd backEnd;
    backEnd.modem.echoTwice = echoTwice;
    backEnd.modem.linkTable << ModemEmulator::record(0xE2, 0x01, Dimmer)
                            << ModemEmulator::record(0xE2, 0x01, Relay);
    backEnd.modem.addDevice(Dimmer).cat = 0x01;
    backEnd.modem.addDevice(Relay).cat = 0x02;
    backEnd.build(EmptyState);
    QTimer chatter;
    QObject::connect(&chatter, &QTimer::timeout, [&backEnd]() {
        // A broadcast of group 1 "on" from the relay, as a held or busy device sends.
        backEnd.modem.sendStandard(Relay, 0xCF, 0x11, 0x00, QByteArray::fromHex("000001"));
    });
    if (chattyMs > 0)
        chatter.start(chattyMs);
    QSignalSpy initialised(backEnd.component->plm(), &PLM::nodeInitialized);
    backEnd.component->start();
    QTRY_COMPARE_WITH_TIMEOUT(initialised.count(), 2, 20000);
    chatter.stop();
    QCOMPARE(backEnd.component->plm()->devices().size(), 2);
    backEnd.addStored(QStringLiteral("11.22.33"), 19, QStringLiteral("level"), 23);
    backEnd.modem.takeFrames();
    backEnd.collection()->onChangeControlValueRequest(23, QStringLiteral("50"), QStringLiteral("user"));
    QTRY_COMPARE_WITH_TIMEOUT(backEnd.modem.framesWithCode(0x62).size(), 1, 10000);
    QCOMPARE(backEnd.modem.framesWithCode(0x62).first().toHex(), QByteArray("02621122330f1180"));
    QCOMPARE(rows(backEnd.host, IZandor6::Error, QString()), QStringList());
}

// A modem whose port stays open but which echoes nothing: one row and the devices in error, the
// waiting commands fail at once with that reason, and none of them goes out when it recovers.
void TestInsteonComponent::hungModemFailsWaitingCommandsOnce()
{
    Timings timings;
    LinkmodemTimings::current().modemReplyMs = 600;
    LinkmodemTimings::current().modemCommandMs = 600;
    LinkmodemTimings::current().infoRetryMs = 300;
    BackEnd backEnd;
    QVERIFY(backEnd.startWith(Dimmer, 0x01, 0x20));
    backEnd.addStored(QStringLiteral("11.22.33"), 19, QStringLiteral("level"), 23);
    Nortavex::Device* dimmer = backEnd.component->findDevice(19);
    backEnd.modem.hung = true;
    backEnd.modem.takeFrames();
    QElapsedTimer clock;
    clock.start();
    backEnd.collection()->onChangeControlValueRequest(23, QStringLiteral("50"), QStringLiteral("user"));
    backEnd.collection()->onChangeControlValueRequest(23, QStringLiteral("80"), QStringLiteral("user"));
    QTRY_COMPARE_WITH_TIMEOUT(
        rows(backEnd.host, IZandor6::Error, QStringLiteral(" failed: ")).size(), 2, 10000);
    const QStringList failed = rows(backEnd.host, IZandor6::Error, QStringLiteral(" failed: "));
    for (const QString& row : failed)
        QVERIFY2(row.contains(QStringLiteral("no answer from the modem")), qPrintable(row));
    QCOMPARE(
        rows(backEnd.host, IZandor6::Error, QStringLiteral("PLM::transmitCommand / no answer")).size(), 1);
    QCOMPARE(int(dimmer->status()), int(Nortavex::Device::ERROR));
    QVERIFY(!backEnd.component->plm()->modemFault().isEmpty());

    const auto levelSends = [&backEnd]() {
        int n = 0;
        for (const QByteArray& frame : backEnd.modem.framesWithCode(0x62))
            n += uchar(frame.at(6)) == 0x11 ? 1 : 0;
        return n;
    };
    // What was tried while it hung is all: nothing stale goes out after the recovery.
    const int sentWhileHung = levelSends();
    backEnd.modem.hung = false;
    QTRY_COMPARE_WITH_TIMEOUT(
        rows(backEnd.host, IZandor6::Message, QStringLiteral("answers again")).size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(dimmer->status() != Nortavex::Device::ERROR, 10000);
    QVERIFY(!QTest::qWaitFor([&]() { return levelSends() > sentWhileHung; }, 1500));
    QCOMPARE(rows(backEnd.host, IZandor6::Error, QStringLiteral(" failed: ")).size(), 2);
    backEnd.component->stop();
}

// A modem missing since the start whose next timed attempt is far off (its absence has grown the
// wait): plugged in, it is found within moments, through its port's folder.
void TestInsteonComponent::modemPluggedInAfterStartIsFoundSoon()
{
    Timings timings;
    LinkmodemTimings::current().reopenAfterOpenFailureMs = 60000;
    BackEnd backEnd(false, true);
    backEnd.linkDimmer().cat = 0x01;
    backEnd.plug->unplug();
    backEnd.build(EmptyState);
    backEnd.component->start();
    QTRY_COMPARE_WITH_TIMEOUT(
        rows(backEnd.host, IZandor6::Error, QStringLiteral("cannot be opened")).size(), 1, 5000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(backEnd.plug->replug());
    QTRY_COMPARE_WITH_TIMEOUT(
        rows(backEnd.host, IZandor6::Message, QStringLiteral("answers again")).size(), 1, 20000);
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(backEnd.component->plm()->devices().size(), 1, 10000);
    backEnd.component->stop();
}

// A device that NAKs every message is there but refuses: one row when it starts, the pause
// between its tries growing as for a silent device, and one row when it works again.
void TestInsteonComponent::refusingDeviceIsToldOnceAndAskedLessOften()
{
    Timings timings;
    LinkmodemTimings::current().minderTries = 100;
    BackEnd backEnd;
    ModemEmulator::Device& dimmer = backEnd.linkDimmer();
    dimmer.cat = 0x01;
    dimmer.naksAll = true;
    backEnd.build(EmptyState);
    QSignalSpy initialised(backEnd.component->plm(), &PLM::nodeInitialized);
    backEnd.component->start();
    const auto sendsToDimmer = [&backEnd]() {
        int n = 0;
        for (const QByteArray& frame : backEnd.modem.framesWithCode(0x62))
            n += frame.mid(2, 3) == Dimmer ? 1 : 0;
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sendsToDimmer() >= 3, 10000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!QTest::qWaitFor([&]() { return !initialised.isEmpty(); }, 2500));
    // Pauses from 20 ms doubling: a handful of tries in 2.5 s, not one every pause of 20 ms.
    QVERIFY2(sendsToDimmer() < 15, qPrintable(QString::number(sendsToDimmer())));
    QCOMPARE(rows(backEnd.host, IZandor6::Error, QStringLiteral("11.22.33 refuses")).size(), 1);
    QCOMPARE(rows(backEnd.host, IZandor6::Error, QStringLiteral("11.22.33 does not answer")).size(), 0);
    QCOMPARE(rows(backEnd.host, IZandor6::Message, QStringLiteral("answers again")).size(), 0);
    backEnd.modem.device(Dimmer)->naksAll = false;
    QVERIFY(initialised.wait(20000));
    QCOMPARE(rows(backEnd.host, IZandor6::Message, QStringLiteral("11.22.33 answers again")).size(), 1);
    QCOMPARE(rows(backEnd.host, IZandor6::Error, QStringLiteral("11.22.33 refuses")).size(), 1);
    backEnd.component->stop();
}

// A scene of a group without members sends nothing and answers once; a member with two records
// in the group gets one clean-up, and its values are read anew afterwards.
void TestInsteonComponent::sceneAnswersOnceAndReadsItsMembers()
{
    Timings timings;
    BackEnd backEnd;
    backEnd.modem.linkTable << ModemEmulator::record(0xE2, 0x03, Dimmer)
                            << ModemEmulator::record(0xA2, 0x03, Dimmer);
    backEnd.modem.addDevice(Dimmer).cat = 0x01;
    backEnd.build(EmptyState);
    InsteonControl* level = backEnd.addStored(QStringLiteral("11.22.33"), 19, QStringLiteral("level"), 23);
    QSignalSpy initialised(backEnd.component->plm(), &PLM::nodeInitialized);
    backEnd.component->start();
    QVERIFY(initialised.wait(5000));
    backEnd.component->findDevice(19)->start();
    backEnd.modem.device(Dimmer)->level = 0;
    PLM* plm = backEnd.component->plm();
    QTRY_COMPARE_WITH_TIMEOUT(plm->allLinks().size(), 2, 5000);
    backEnd.modem.takeFrames();

    const auto sends = [&backEnd](uchar cmd1) {
        int n = 0;
        for (const QByteArray& frame : backEnd.modem.framesWithCode(0x62))
            n += frame.mid(2, 3) == Dimmer && uchar(frame.at(6)) == cmd1 ? 1 : 0;
        return n;
    };
    QList<bool> answers;
    plm->allLink(0x11, 5, [&answers](bool ok) { answers << ok; });
    QCOMPARE(answers, QList<bool>({ false }));
    QVERIFY(!QTest::qWaitFor(
        [&]() { return !backEnd.modem.framesWithCode(0x61).isEmpty() || answers.size() > 1; }, 500));
    QCOMPARE(backEnd.modem.framesWithCode(0x62).size() - sends(0x19), 0);

    // The scene's broadcast turns the member on to its on-level, as the group's responder does.
    backEnd.modem.device(Dimmer)->level = 0xFF;
    plm->allLink(0x11, 3, [&answers](bool ok) { answers << ok; });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
    QCOMPARE(answers.last(), true);
    QCOMPARE(sends(0x11), 1);
    // The member is read anew: its control shows the level the scene left.
    QTRY_COMPARE_WITH_TIMEOUT(level->value(), QStringLiteral("100"), 10000);
    QVERIFY(!QTest::qWaitFor([&]() { return answers.size() > 2; }, 300));
    backEnd.component->stop();
}

// A front end that logs in while the modem is up, whose first request for the state is lost on a
// connection still being set up, shows the modem's identity all the same.
void TestInsteonComponent::frontEndLoggingInLaterGetsTheState()
{
    Timings timings;
    BackEnd backEnd;
    QVERIFY(backEnd.startWith(Dimmer, 0x01, 0x20));
    // The modem is up and the back end has said all it had to say before the front end comes.
    QSignalSpy pushed(backEnd.component, &InsteonComponent::transmitPlmMessage);
    bool quiet = false;
    for (int i = 0; i < 40 && !quiet; ++i) {
        pushed.clear();
        quiet = !pushed.wait(500);
    }
    QVERIFY(quiet);
    Nortavex::Component description;
    description.setId(backEnd.component->id());
    description.setPluginId(70);
    InsteonFrontendComponent front(description);
    int requests = 0;
    QObject::connect(&front, &InsteonFrontendComponent::transmitPlmMessage, backEnd.component,
        [&backEnd, &requests](quint64, QByteArray message) {
            if (requests++ > 0)
                backEnd.component->plm()->receivePlmMessage(message);
        });
    QObject::connect(backEnd.component, &InsteonComponent::transmitPlmMessage, &front,
        [&front](quint64, QByteArray message) { front.proxy()->receivePlmMessage(message); });
    front.start();
    QTRY_COMPARE_WITH_TIMEOUT(front.proxy()->address(), InsteonAddress(0x44, 0x55, 0x66), 10000);
    QVERIFY(front.proxy()->isConnected());
    QCOMPARE(front.proxy()->allLinks().size(), 1);
    QVERIFY(front.proxy()->fault().isEmpty());
}

// A value given just as the modem is plugged in, long before the next timed attempt: the port
// is tried for it at once, and the value reaches the device.
void TestInsteonComponent::commandWhileModemAwayTriesThePort()
{
    Timings timings;
    const QString saved = stateKnowingDimmer();
    QVERIFY(!saved.isEmpty());
    LinkmodemTimings::current().reopenAfterOpenFailureMs = 60000;
    BackEnd backEnd(false, true);
    backEnd.linkDimmer().cat = 0x01;
    backEnd.plug->unplug();
    backEnd.build(saved);
    backEnd.addStored(QStringLiteral("11.22.33"), 19, QStringLiteral("level"), 23);
    backEnd.component->start();
    QTRY_COMPARE_WITH_TIMEOUT(
        rows(backEnd.host, IZandor6::Error, QStringLiteral("cannot be opened")).size(), 1, 5000);
    QVERIFY(backEnd.plug->replug());
    backEnd.collection()->onChangeControlValueRequest(23, QStringLiteral("50"), QStringLiteral("user"));
    QTRY_VERIFY_WITH_TIMEOUT(!backEnd.modem.framesWithCode(0x62).isEmpty(), 10000);
    QCOMPARE(backEnd.modem.framesWithCode(0x62).last().toHex(), QByteArray("02621122330f1180"));
    QCOMPARE(rows(backEnd.host, IZandor6::Error, QStringLiteral(" failed: ")), QStringList());
    backEnd.component->stop();
}

QTEST_MAIN(TestInsteonComponent)
#include "tst_insteoncomponent.moc"
