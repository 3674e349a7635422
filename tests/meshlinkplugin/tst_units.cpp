// The plug-in's classes on the test host: the plug-in device's message rules through the loaded
// library, the controller component's store file, and the door-lock minder on the chip
// simulator.

#include "backendhost.h"
#include "chipsimulator.h"
#include "pluginlibrary.h"
#include "simnode.h"

#include "meshlinkcomponent.h"
#include "meshlinkcomponentmanager.h"
#include "nodeminder.h"

#include "meshlink/controller.h"
#include "meshlink/handler/alarmhandler.h"
#include "meshlink/stacktimings.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandordevice.h"
#include "zandor/izandorplugin6.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace
{
constexpr quint64 PluginId = 702;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Counts the stack's diagnostics that start with a text, to follow attempts that leave no other
// trace.
class DiagnosticLines
{
public:
    DiagnosticLines()
    {
        lines().clear();
        s_previous = qInstallMessageHandler(&DiagnosticLines::handler);
    }
    ~DiagnosticLines() { qInstallMessageHandler(s_previous); }
    static int count(const QString& prefix)
    {
        int n = 0;
        for (const QString& line : lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        lines().append(message);
        if (type != QtDebugMsg && s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

int logRows(const ZandorTest::BackEndHost& host, IZandor6::LogLevel level)
{
    int rows = 0;
    for (const ZandorTest::LogEntry& entry : host.logs())
        rows += entry.level == level ? 1 : 0;
    return rows;
}

IZandorPlugin6* plugin()
{
    return ZandorTest::PluginLibrary::load(QStringLiteral(ZANDOR_PLUGIN_DIR "/libmeshlink.so"));
}

Nortavex::Component describe(const QString& port)
{
    Nortavex::Component component;
    component.setName(QStringLiteral("Z-Wave"));
    component.setPluginId(PluginId);
    component.setConfig(QStringLiteral("{\"serial\": \"%1\"}").arg(port));
    return component;
}

// A lock node of the given maker with an Alarm class, every interview request answered.
SimNode* alarmNode(quint16 maker, quint16 productType)
{
    auto* node = new SimNode(5, { 0x71, 0x72, 0x86 });
    const QByteArray manufacturer = hex("7205") + QByteArray(1, char(maker >> 8)) + QByteArray(1, char(maker))
        + QByteArray(1, char(productType >> 8)) + QByteArray(1, char(productType)) + hex("0001");
    node->answer(hex("7204"), { manufacturer });
    node->answer(hex("8611"), { hex("86120304050102") });
    node->answer(hex("861320"), { hex("86142001") });
    node->answer(hex("861371"), { hex("86147101") });
    node->answer(hex("861372"), { hex("86147201") });
    node->answer(hex("861386"), { hex("86148601") });
    return node;
}
} // namespace

class TstMeshlinkUnits : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void messagesBeforeAndAfterInit();
    void deviceAndManager();
    void storeFile_data();
    void storeFile();
    void doorLockEvents_data();
    void doorLockEvents();
    void valueTextsAndRequests();
    void sensorAndThermostatTexts_data();
    void sensorAndThermostatTexts();
    void unreachableController_data();
    void unreachableController();
    void learnModeRowsInTheLog();
    void stickPutBack_data();
    void stickPutBack();
    void inclusionOutcomeRows_data();
    void inclusionOutcomeRows();
    void learnModeRowAtTheLoss();
};

void TstMeshlinkUnits::init()
{
    Meshlink::StackTimings& t = Meshlink::StackTimings::current();
    t = Meshlink::StackTimings();
    t.connectDelay = 20;
    t.miscTimeout = 200;
    t.sendDataTimeout = 400;
    t.nodeInfoTimeout = 300;
    t.commandTimeout = 150;
}

void TstMeshlinkUnits::cleanup()
{
    Meshlink::StackTimings::current() = Meshlink::StackTimings();
}

void TstMeshlinkUnits::messagesBeforeAndAfterInit()
{
    IZandorPlugin6* loaded = plugin();
    QVERIFY(loaded);
    const QJsonObject meta
        = ZandorTest::PluginLibrary::metaData(QStringLiteral(ZANDOR_PLUGIN_DIR "/libmeshlink.so"));
    QCOMPARE(
        meta.value(QStringLiteral("IID")).toString(), QStringLiteral("com.Nortavex.Plugins.MeshlinkPlugin"));
    QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("MeshlinkPlugin"));

    ZandorTest::BackEndHost host;
    QCOMPARE(host.addDevices(loaded), 1);
    QSharedPointer<IZandorDevice> device = host.device(PluginId, false);
    QVERIFY(device);
    QSignalSpy out(device.data(), &IZandorDevice::outbound);

    // Not initialised: the message comes back as 4097 with its id, least significant byte first.
    device->inbound(PluginId, 4099, hex("aabb"));
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.at(0).at(1).toULongLong(), quint64(4097));
    QCOMPARE(out.at(0).at(2).toByteArray(), hex("0310000000000000aabb"));

    QVERIFY(host.initDevice(PluginId));
    out.clear();
    for (quint64 id : { quint64(4095), quint64(8193), quint64(4096), quint64(8192) })
        device->inbound(PluginId, id, hex("01"));
    QCOMPARE(out.size(), 0);
    QVERIFY(host.deinitDevice(PluginId));
    device->deinit();
    device->inbound(PluginId, 0x0102030405060708ULL, QByteArray());
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.at(0).at(2).toByteArray(), hex("0807060504030201"));
}

void TstMeshlinkUnits::deviceAndManager()
{
    IZandorPlugin6* loaded = plugin();
    QVERIFY(loaded);
    const auto first = loaded->devices(nullptr);
    const auto second = loaded->devices(nullptr);
    QCOMPARE(first.size(), 1);
    QVERIFY(first.at(0) != second.at(0));
    QSharedPointer<IZandorDevice> device = first.at(0);
    QCOMPARE(device->id(), PluginId);
    QCOMPARE(device->name(), QStringLiteral("Z-Wave Plugin"));
    QCOMPARE(device->description(), QStringLiteral("Z-Wave Plugin"));
    QVERIFY(device->matchEvent(1, QStringLiteral("a"), QStringLiteral("a")));
    QVERIFY(!device->matchEvent(PluginId, QStringLiteral("a"), QStringLiteral("b")));
    QVERIFY(!device->componentManager());
    QVERIFY(!device->hasConfig());
    QVERIFY(device->actions().isEmpty());

    ZandorTest::BackEndHost host;
    QVERIFY(host.addDevice(device));
    QVERIFY(host.initDevice(PluginId));
    IZandorComponentManager* manager = device->componentManager();
    QVERIFY(manager && manager->deviceCollection());
    Nortavex::Component component;
    Nortavex::Device plainDevice;
    Nortavex::Control control;
    for (Nortavex::DMObject* object : { static_cast<Nortavex::DMObject*>(&component),
             static_cast<Nortavex::DMObject*>(&plainDevice), static_cast<Nortavex::DMObject*>(&control) })
        QCOMPARE(int(manager->flags(object)), 217);
    QVERIFY(host.deinitDevice(PluginId));
    device->deinit();
    QVERIFY(!device->initialized());
}

void TstMeshlinkUnits::storeFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("asideKept");
    QTest::newRow("missing") << "missing" << true << false;
    QTest::newRow("unparsable") << "unparsable" << true << true;
    QTest::newRow("unreadable") << "unreadable" << false << false;
}

// The node store file of a network: a missing file starts empty and is written; one that does
// not parse is kept aside and a new one written; one that cannot be read is never written over.
void TstMeshlinkUnits::storeFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, written);
    QFETCH(bool, asideKept);

    ZandorTest::BackEndHost host;
    MeshlinkComponent component(&host, nullptr, describe(QString()));
    const quint32 homeId = 0xC0DE0001;
    const QString path = component.storeFileName(homeId);
    QCOMPARE(path, host.settings()->dataPath() + QStringLiteral("/meshlink-3235774465.txt"));
    if (kind == QLatin1String("unparsable")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"nodeData-5\": ");
    } else if (kind == QLatin1String("unreadable")) {
        // A directory in its place cannot be opened as a file, whoever runs the test.
        QVERIFY(QDir().mkpath(path));
    }

    component.onRequest(homeId);
    component.onSave(homeId, QVariantMap { { QStringLiteral("nodeData-5"), QVariantMap() } });

    QFile file(path);
    const bool isFile = QFileInfo(path).isFile();
    QCOMPARE(isFile, written);
    if (written) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QJsonDocument::fromJson(file.readAll()).object().contains(QStringLiteral("nodeData-5")));
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
    } else {
        QVERIFY(QFileInfo(path).isDir());
    }
    QCOMPARE(QFile::exists(path + QStringLiteral(".bad")), asideKept);
}

void TstMeshlinkUnits::doorLockEvents_data()
{
    QTest::addColumn<int>("maker");
    QTest::addColumn<int>("productType");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("event");
    QTest::newRow("keypad unlock") << 0x0129 << 7 << hex("71051303") << "Keypad Unlock 5 3";
    QTest::newRow("maker 0109 type 4") << 0x0109 << 4 << hex("71051303") << "Keypad Unlock 5 3";
    QTest::newRow("maker 0109 type 5") << 0x0109 << 5 << hex("71051303") << "";
    QTest::newRow("other maker") << 0x0086 << 1 << hex("71051303") << "";
    QTest::newRow("master code") << 0x0129 << 1 << hex("71057000") << "Master Code Changed 5";
    QTest::newRow("user code") << 0x0129 << 1 << hex("71057007") << "User code added 5";
    QTest::newRow("low battery") << 0x0129 << 1 << hex("7105a801") << "Low Battery Alarm 5";
    QTest::newRow("jammed") << 0x0129 << 1 << hex("71050900") << "Deadbolt Jammed 5";
    QTest::newRow("unknown type") << 0x0129 << 1 << hex("71050100") << "";
}

// A lock's Alarm report becomes a host event of device 702 through the component's minder.
void TstMeshlinkUnits::doorLockEvents()
{
    QFETCH(int, maker);
    QFETCH(int, productType);
    QFETCH(QByteArray, report);
    QFETCH(QString, event);

    ChipSimulator sim;
    SimNode* node = alarmNode(quint16(maker), quint16(productType));
    sim.addNode(node);
    ZandorTest::BackEndHost host;
    MeshlinkComponent component(&host, nullptr, describe(sim.portName()));
    component.start();
    QTRY_VERIFY_WITH_TIMEOUT(component.controller()->node(5, 0)
            && component.controller()->node(5, 0)->handler<Meshlink::AlarmHandler>()
            && component.controller()->node(5, 0)->manufacturerKnown(),
        10000);

    const auto alarm = component.controller()->node(5, 0)->handler<Meshlink::AlarmHandler>();
    QSignalSpy notified(alarm.data(), &Meshlink::AlarmHandler::notification);
    node->sendPlain(report);
    node->sendPlain(hex("71051599"));
    QTRY_COMPARE(notified.size(), 2);
    QCoreApplication::processEvents();

    QStringList expected;
    const bool raises = maker == 0x0129 || (maker == 0x0109 && productType < 5);
    if (raises && !event.isEmpty())
        expected << event;
    if (raises)
        expected << QStringLiteral("Manual Lock 5");
    QStringList texts;
    for (const auto& e : host.events()) {
        QCOMPARE(e.device(), qint64(PluginId));
        QVERIFY(e.payloads().isEmpty());
        texts << e.eventString();
    }
    QCOMPARE(texts, expected);
    component.stop();
}

// Controls of node 5 built by the collection: what reports show and what requests send.
void TstMeshlinkUnits::valueTextsAndRequests()
{
    ChipSimulator sim;
    auto* node = new SimNode(5, { 0x20, 0x25, 0x26, 0x44, 0x62, 0x80 });
    node->answer(hex("2002"), { hex("200300") });
    node->answer(hex("2502"), { hex("250300") });
    node->answer(hex("2602"), { hex("260300") });
    node->answer(hex("4402"), { hex("440302") });
    node->answer(hex("6202"), { hex("6203ff00000000") });
    node->answer(hex("8002"), { hex("800350") });
    sim.addNode(node);
    ZandorTest::BackEndHost host;
    MeshlinkDeviceCollection collection(&host, nullptr, PluginId);

    Nortavex::ComponentPtr description(new Nortavex::Component(describe(sim.portName())));
    description->setId(1);
    auto* device = new Nortavex::Device(description.data());
    device->setId(2);
    device->setComponentId(1);
    device->setInternalId(QStringLiteral("5-0"));
    QHash<QString, quint64> ids;
    quint64 next = 10;
    for (const char* id :
        { "5-0-32", "5-0-37", "5-0-38", "5-0-68", "5-0-68-1", "5-0-98", "5-0-128", "5-0" }) {
        auto* control = new Nortavex::Control(device);
        control->setId(next);
        control->setDeviceId(2);
        control->setInternalId(QString::fromLatin1(id));
        ids.insert(QString::fromLatin1(id), next++);
    }
    collection.loadComponents({ description });
    collection.start();
    auto value = [&](const char* id) {
        Nortavex::Control* c = collection.findControl(ids.value(QString::fromLatin1(id)));
        return c ? c->value() : QStringLiteral("<none>");
    };
    auto sentAfter = [&](int from, const QByteArray& command) {
        const auto received = node->received();
        for (int i = from; i < received.size(); ++i)
            if (received.at(i).first.startsWith(command)) // a set may carry a duration after the level
                return true;
        return false;
    };

    QTRY_COMPARE_WITH_TIMEOUT(value("5-0-128"), QStringLiteral("80%"), 10000);
    QTRY_COMPARE(value("5-0-98"), QStringLiteral("1"));
    QTRY_COMPARE(value("5-0-68"), QStringLiteral("2"));
    QTRY_COMPARE(value("5-0-68-1"), QStringLiteral("1"));

    const struct {
        const char* report;
        const char* control;
        const char* text;
    } reports[] = {
        { "2603ff", "5-0-38", "99" },
        { "8003ff", "5-0-128", "Low" },
        { "800364", "5-0-128", "100%" },
        { "440382", "5-0-68-1", "0" },
        { "250300", "5-0-37", "0" },
    };
    for (const auto& r : reports) {
        node->sendPlain(hex(r.report));
        QTRY_COMPARE(value(r.control), QString::fromLatin1(r.text));
    }

    const struct {
        const char* control;
        const char* request;
        const char* command; // empty: nothing may leave
        const char* text;
    } requests[] = {
        { "5-0-32", "300", "20012c", "44" },
        { "5-0-38", "150", "260163", "99" },
        { "5-0-38", "300", "26012c", "44" },
        { "5-0-37", "2", "2501ff", "1" },
        { "5-0-98", "0", "620100", "0" },
        { "5-0-98", "5", "6201ff", "1" },
        { "5-0-98", "abc", "", "1" },
        { "5-0-68-1", "1", "440102", "1" },
        { "5-0-38", "x9", "", "44" },
    };
    for (const auto& r : requests) {
        const int from = node->received().size();
        collection.onChangeControlValueRequest(ids.value(QString::fromLatin1(r.control)),
            QString::fromLatin1(r.request), QStringLiteral("test"));
        // The lock announces its new mode once the node has acknowledged it.
        QTRY_COMPARE(value(r.control), QString::fromLatin1(r.text));
        if (*r.command) {
            QTRY_VERIFY2(sentAfter(from, hex(r.command)), r.command);
        } else {
            // Nothing of the control's class leaves before a later command does.
            collection.onChangeControlValueRequest(
                ids.value(QStringLiteral("5-0-32")), QStringLiteral("7"), QStringLiteral("test"));
            QTRY_VERIFY(sentAfter(from, hex("200107")));
            const QByteArray cls = hex(r.control == QByteArray("5-0-98") ? "6201" : "2601");
            for (int i = from; i < node->received().size(); ++i)
                QVERIFY(!node->received().at(i).first.startsWith(cls));
            collection.onChangeControlValueRequest(
                ids.value(QStringLiteral("5-0-32")), QStringLiteral("44"), QStringLiteral("test"));
        }
    }
    collection.stop();
}

void TstMeshlinkUnits::sensorAndThermostatTexts_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::newRow("binary sensor") << hex("300300"
                                          "0c")
                                   << "9-0-48"
                                   << "Motion = 0\n";
    QTest::newRow("binary sensor on") << hex("3003ff"
                                             "0c")
                                      << "9-0-48"
                                      << "Motion = 255\n";
    QTest::newRow("meter kWh") << hex("3202"
                                      "01"
                                      "22"
                                      "00d7")
                               << "9-0-50-0"
                               << "21.5";
    QTest::newRow("thermostat mode") << hex("400303") << "9-0-64"
                                     << "3";
    QTest::newRow("operating state") << hex("420301") << "9-0-66"
                                     << "Heating";
    QTest::newRow("setpoint") << hex("4303"
                                     "01"
                                     "22"
                                     "00d7")
                              << "9-0-67-1"
                              << "21.5";
    QTest::newRow("fan state") << hex("450301") << "9-0-69"
                               << "Running / Running Low";
}

// What the controls of a thermostat with a binary sensor and a meter show for the node's reports.
void TstMeshlinkUnits::sensorAndThermostatTexts()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, control);
    QFETCH(QString, text);

    ChipSimulator sim;
    auto* node = new SimNode(9, { 0x30, 0x32, 0x40, 0x42, 0x43, 0x45, 0x86 });
    node->answer(hex("8611"), { hex("86120304050102") });
    for (const char* cls : { "30", "32", "40", "42", "43", "45", "86" })
        node->answer(hex("8613") + hex(cls), { hex("8614") + hex(cls) + hex(cls[1] == '0' ? "02" : "01") });
    node->answer(hex("3001"), { hex("30040010") }); // motion only
    node->answer(hex("3201"),
        { hex("3202"
              "01"
              "22"
              "00d7") }); // the meter reads, reports are not taken
    sim.addNode(node);
    ZandorTest::BackEndHost host;
    MeshlinkDeviceCollection collection(&host, nullptr, PluginId);
    Nortavex::ComponentPtr description(new Nortavex::Component(describe(sim.portName())));
    description->setId(1);
    auto* device = new Nortavex::Device(description.data());
    device->setId(2);
    device->setComponentId(1);
    device->setInternalId(QStringLiteral("9-0"));
    auto* c = new Nortavex::Control(device);
    c->setId(10);
    c->setDeviceId(2);
    c->setInternalId(control);
    collection.loadComponents({ description });
    collection.start();
    auto* component = qobject_cast<MeshlinkComponent*>(collection.findComponent(1));
    QTRY_VERIFY_WITH_TIMEOUT(component->controller()->node(9, 0)
            && component->controller()->node(9, 0)->handler(quint16(report.at(0) & 0xFF)),
        10000);
    node->sendPlain(report);
    QTRY_COMPARE_WITH_TIMEOUT(collection.findControl(10)->value(), text, 5000);
    collection.stop();
}

// A controller configured on a port that cannot be opened, or on one where nothing answers: one
// error row in the host log and the component's devices in error while it lasts, however often
// it is tried (ever further apart); once the chip answers under that name the recovery is
// reported once and the devices get their status back.
void TstMeshlinkUnits::unreachableController_data()
{
    QTest::addColumn<bool>("silentPeer");
    QTest::addColumn<QString>("reason");
    QTest::newRow("port cannot be opened")
        << false << QStringLiteral("MeshlinkComponent::start / port %1 cannot be opened");
    QTest::newRow("nothing answers")
        << true << QStringLiteral("MeshlinkComponent::onInitialized / no answer from the controller on %1");
}
void TstMeshlinkUnits::unreachableController()
{
    QFETCH(bool, silentPeer);
    QFETCH(QString, reason);
    Meshlink::StackTimings& t = Meshlink::StackTimings::current();
    t.reopenDelay = 100;
    t.reopenMaxDelay = 400;
    t.miscRetryDelay = 20;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("stick"));
    PtyPeer silent;
    if (silentPeer)
        QVERIFY(QFile::link(silent.slaveName(), name));

    DiagnosticLines diagnostics;
    ZandorTest::BackEndHost host;
    MeshlinkComponent component(&host, nullptr, describe(name));
    auto* device = new Nortavex::Device(&component);
    device->setId(77);
    device->setInternalId(QStringLiteral("0-0"));
    device->setStatus(Nortavex::Device::OK);
    component.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        DiagnosticLines::count(QStringLiteral("MeshlinkComponent::scheduleRetry")) >= 4, 30000);
    QCOMPARE(logRows(host, IZandor6::Error), 1);
    QString expected = reason.arg(name);
    if (!silentPeer) {
        // With the operating system's reason, as the port itself gives it.
        QSerialPort probe(name);
        QVERIFY(!probe.open(QIODevice::ReadWrite));
        QVERIFY(!probe.errorString().isEmpty());
        expected += QStringLiteral(" (%1)").arg(probe.errorString());
    }
    QCOMPARE(host.logs().first().message, expected);
    QCOMPARE(host.logs().first().source, QStringLiteral("Z-Wave"));
    QCOMPARE(device->status(), Nortavex::Device::ERROR);
    if (silentPeer)
        QVERIFY(!silent.received().isEmpty()); // it was asked, and kept quiet

    ChipSimulator sim;
    QFile::remove(name);
    QVERIFY(QFile::link(sim.portName(), name));
    QTRY_COMPARE_WITH_TIMEOUT(logRows(host, IZandor6::Message), 1, 30000);
    QCOMPARE(logRows(host, IZandor6::Error), 1);
    QCOMPARE(device->status(), Nortavex::Device::OK);
    QVERIFY(component.controller()->isConnected());
    component.stop();
}

// Learn mode as the user sees it in the log: a second start while the S0 window of the first is
// open is refused with its reason, and an inclusion that brings no network key says so.
void TstMeshlinkUnits::learnModeRowsInTheLog()
{
    Meshlink::StackTimings::current().secureInclusionWindow = 1500;
    ChipSimulator sim;
    ZandorTest::BackEndHost host;
    MeshlinkComponent component(&host, nullptr, describe(sim.portName()));
    QSignalSpy modes(component.controller(), &Meshlink::Controller::modeChanged);
    component.start();
    QTRY_COMPARE_WITH_TIMEOUT(component.controller()->mode(), Meshlink::Controller::Idle, 10000);
    QVERIFY(component.controller()->startLearnMode());
    QTRY_COMPARE(component.controller()->mode(), Meshlink::Controller::LearnReady);
    sim.learnInto(0xFACE0045, 8, 0x00);
    QTRY_COMPARE(component.controller()->homeId(), quint32(0xFACE0045));
    QVERIFY(!component.controller()->startLearnMode());
    auto rows = [&host](const QString& start) {
        QStringList found;
        for (const ZandorTest::LogEntry& entry : host.logs())
            if (entry.message.startsWith(start))
                found
                    << QStringLiteral("%1 %2 %3").arg(entry.source).arg(int(entry.level)).arg(entry.message);
        return found;
    };
    QCOMPARE(rows(QStringLiteral("Controller::startLearnMode / ")),
        QStringList { QStringLiteral("Z-Wave %1 Controller::startLearnMode / learn mode refused: the secure "
                                     "inclusion of the last learn mode is still under way")
                          .arg(int(IZandor6::Warning)) });
    const QString notGranted = QStringLiteral("MeshlinkComponent::onSecureInclusionFinished / ");
    QTRY_COMPARE_WITH_TIMEOUT(rows(notGranted).size(), 1, 10000);
    QVERIFY(rows(notGranted).first().startsWith(QStringLiteral("Z-Wave %1 ").arg(int(IZandor6::Warning))));
    QVERIFY(rows(notGranted).first().contains(QLatin1String("S0 not granted")));
    component.stop();
}

void TstMeshlinkUnits::stickPutBack_data()
{
    QTest::addColumn<int>("fault"); // -1: none
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("times");
    QTest::addColumn<quint32>("homeId");
    QTest::newRow("as it was") << -1 << 0 << 0 << quint32(0xC0DE0001);
    QTest::newRow("refusing its first frames")
        << int(ChipSimulator::Nak) << 0x03 << 30 << quint32(0xC0DE0001);
    QTest::newRow("cancelling its first frames")
        << int(ChipSimulator::Can) << 0x03 << 30 << quint32(0xC0DE0001);
    QTest::newRow("with bad checksums")
        << int(ChipSimulator::CorruptAnswer) << 0x07 << 12 << quint32(0xC0DE0001);
    QTest::newRow("in another network") << -1 << 0 << 0 << quint32(0xC0DE0099);
}

// The stick is pulled, stays away while the port is tried again and again, and is put back: one
// error row for the whole absence, a stick that answers badly at first is tried again soon (not
// ever further apart as a silent one), and the row of its return says which network it is in.
void TstMeshlinkUnits::stickPutBack()
{
    QFETCH(int, fault);
    QFETCH(int, function);
    QFETCH(int, times);
    QFETCH(quint32, homeId);
    Meshlink::StackTimings& t = Meshlink::StackTimings::current();
    t.reopenDelay = 100;
    t.reopenMaxDelay = 60000;
    t.miscRetryDelay = 20;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("stick"));
    std::unique_ptr<ChipSimulator> sim(new ChipSimulator);
    sim->addNode(alarmNode(0x0129, 1));
    QVERIFY(QFile::link(sim->portName(), name));
    DiagnosticLines diagnostics;
    ZandorTest::BackEndHost host;
    MeshlinkComponent component(&host, nullptr, describe(name));
    auto* device = new Nortavex::Device(&component);
    device->setId(78);
    device->setInternalId(QStringLiteral("5-0"));
    component.start();
    QTRY_COMPARE_WITH_TIMEOUT(component.controller()->mode(), Meshlink::Controller::Idle, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(component.controller()->node(5, 0), 10000);

    sim.reset();
    QVERIFY(QFile::remove(name));
    // Away long enough for the delay to have doubled several times.
    QTRY_VERIFY_WITH_TIMEOUT(
        DiagnosticLines::count(QStringLiteral("MeshlinkComponent::scheduleRetry")) >= 5, 30000);
    QCOMPARE(logRows(host, IZandor6::Error), 1);

    sim.reset(new ChipSimulator);
    sim->homeId = homeId;
    if (fault >= 0)
        sim->injectFault(quint8(function), ChipSimulator::Fault(fault), times);
    QElapsedTimer back;
    back.start();
    QVERIFY(QFile::link(sim->portName(), name));
    QTRY_COMPARE_WITH_TIMEOUT(logRows(host, IZandor6::Message), 1, 20000);
    qInfo() << "back after" << back.elapsed() << "ms";
    QVERIFY2(back.elapsed() < 15000, qPrintable(QString::number(back.elapsed())));
    // Its bad answers are one more change (no answer), told once however many attempts it took.
    QCOMPARE(logRows(host, IZandor6::Error), fault >= 0 ? 2 : 1);
    QString text;
    for (const ZandorTest::LogEntry& entry : host.logs())
        if (entry.level == IZandor6::Message)
            text = entry.message;
    if (homeId == 0xC0DE0001) {
        QVERIFY2(text.endsWith(QStringLiteral("answers again").arg(name)), qPrintable(text));
    } else {
        QVERIFY2(text.contains(QLatin1String("another network (home id c0de0099, was c0de0001)")),
            qPrintable(text));
        // The old network's device is kept, in error: its node is not in this network.
        QCOMPARE(component.findDevices(QStringLiteral("5-0")).size(), 1);
        QTRY_COMPARE(device->status(), Nortavex::Device::ERROR);
    }
    component.stop();
}

void TstMeshlinkUnits::inclusionOutcomeRows_data()
{
    QTest::addColumn<bool>("add");
    QTest::addColumn<QString>("course");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("row");
    QTest::newRow("node added") << true << QStringLiteral("node") << int(IZandor6::Message)
                                << QStringLiteral("node 4 was added to the network of the controller on %1");
    QTest::newRow("inclusion timed out")
        << true << QStringLiteral("wait") << int(IZandor6::Warning)
        << QStringLiteral("the inclusion by the controller on %1 timed out: no node came");
    QTest::newRow("node removed") << false << QStringLiteral("node") << int(IZandor6::Message)
                                  << QStringLiteral(
                                         "node 5 was removed from the network of the controller on %1");
    QTest::newRow("exclusion failed")
        << false << QStringLiteral("fail") << int(IZandor6::Warning)
        << QStringLiteral("the exclusion of a node by the controller on %1 failed");
}

// An inclusion or exclusion started through the component ends with one row that says how.
void TstMeshlinkUnits::inclusionOutcomeRows()
{
    QFETCH(bool, add);
    QFETCH(QString, course);
    QFETCH(int, level);
    QFETCH(QString, row);
    Meshlink::StackTimings::current().modeLimit = course == QLatin1String("wait") ? 300 : 60000;
    Meshlink::StackTimings::current().modeStopLimit = 300;
    ChipSimulator sim;
    sim.shortStatusReports = true;
    sim.addNode(alarmNode(0x0129, 1));
    ZandorTest::BackEndHost host;
    MeshlinkComponent component(&host, nullptr, describe(sim.portName()));
    component.start();
    QTRY_COMPARE_WITH_TIMEOUT(component.controller()->mode(), Meshlink::Controller::Idle, 10000);
    if (add)
        QVERIFY(component.controller()->addNode(false, false));
    else
        component.controller()->removeNode(false, false);
    QTRY_VERIFY(sim.inAddMode() || sim.inRemoveMode());
    if (course == QLatin1String("node")) {
        if (add)
            sim.includeNode(new SimNode(4, { 0x20 }));
        else
            sim.excludeNode(5);
    } else if (course == QLatin1String("fail")) {
        sim.sendFrame(hex("004b0107"));
    }
    const QString source = QStringLiteral("MeshlinkComponent::onNetworkStep / ");
    auto rows = [&host, &source]() {
        QStringList found;
        for (const ZandorTest::LogEntry& entry : host.logs())
            if (entry.message.startsWith(source))
                found << QStringLiteral("%1 %2").arg(int(entry.level)).arg(entry.message);
        return found;
    };
    const QStringList expected { QStringLiteral("%1 %2%3").arg(level).arg(source, row.arg(sim.portName())) };
    QTRY_COMPARE_WITH_TIMEOUT(rows(), expected, 5000);
    QTRY_COMPARE(component.controller()->mode(), Meshlink::Controller::Idle);
    QVERIFY(!QTest::qWaitFor([&]() { return rows().size() > 1; }, 500));
    component.stop();
}

// The stick is pulled during the S0 window of a learn mode that included the controller: the
// learn mode ends there, with one warning row that says no key is stored, and why.
void TstMeshlinkUnits::learnModeRowAtTheLoss()
{
    Meshlink::StackTimings::current().secureInclusionWindow = 20000;
    std::unique_ptr<ChipSimulator> sim(new ChipSimulator);
    ZandorTest::BackEndHost host;
    MeshlinkComponent component(&host, nullptr, describe(sim->portName()));
    component.start();
    QTRY_COMPARE_WITH_TIMEOUT(component.controller()->mode(), Meshlink::Controller::Idle, 10000);
    QVERIFY(component.controller()->startLearnMode());
    QTRY_COMPARE(component.controller()->mode(), Meshlink::Controller::LearnReady);
    sim->learnInto(0xFACE0046, 8, 0x00);
    QTRY_COMPARE(component.controller()->homeId(), quint32(0xFACE0046));
    sim.reset();
    const QString source = QStringLiteral("MeshlinkComponent::onSecureInclusionFinished / ");
    auto rows = [&host, &source]() {
        QStringList found;
        for (const ZandorTest::LogEntry& entry : host.logs())
            if (entry.message.startsWith(source))
                found << QStringLiteral("%1 %2").arg(int(entry.level)).arg(entry.message);
        return found;
    };
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 1, 5000);
    QVERIFY2(rows().first().startsWith(QStringLiteral("%1 ").arg(int(IZandor6::Warning))),
        qPrintable(rows().first()));
    QVERIFY2(rows().first().contains(QLatin1String("S0 not granted")), qPrintable(rows().first()));
    QVERIFY2(rows().first().contains(QLatin1String("the connection to the controller ended")),
        qPrintable(rows().first()));
    QVERIFY(!QTest::qWaitFor([&]() { return rows().size() > 1; }, 500));
    component.stop();
}

QTEST_GUILESS_MAIN(TstMeshlinkUnits)
#include "tst_units.moc"
