// The front end's Z-Wave forms on a controller mirror fed with channel messages, offscreen:
// what they show and what they send or hand on.

#include "associationeditordialog.h"
#include "channelids.h"
#include "componenteditwidget.h"
#include "controllerfactory.h"
#include "newcontrollerwidget.h"
#include "newdevicewidget.h"

#include "shared/control.h"
#include "shared/labelcontroldconfig.h"
#include "shared/listdconfig.h"
#include "shared/streamhelpers.h"

#include <QtTest>
#include <QtWidgets>

namespace
{
// Both ids are arbitrary, but they must match throughout. ComponentId goes into each envelope and
// is also what the tests pass to factory.controller(), so a message reaches the mirror the form is
// showing.
constexpr quint64 PluginId = 702;
constexpr quint64 ComponentId = 3;

// One command class of a node, in the terms the mirror receives it. classData is the class's own
// tail and has no length of its own, so it must hold exactly the bytes that class's reader takes,
// or everything after it is misread.
struct Handler {
    quint16 id;
    const char* name;
    bool canPoll;
    int pollTimer;
    QByteArray classData;
};

// The node fields the tests vary; writeNode fills in the rest with fixed values. endPoint 0 is the
// node itself: 5 with 0 is listed as "5", 5 with 2 as "5-2".
struct Node {
    quint8 id;
    quint8 endPoint;
    quint8 generic;
    quint8 security;
    quint8 capability;
    QList<Handler> handlers;
};

// Writes the layout that also comes back in a 0x4014 record after its first four bytes, which is
// why pollTimerOf skips the same fields in the same order.
void writeHandler(QDataStream& s, const Handler& h)
{
    // The casts fix the width of each field on the wire. Without them the type of the C++
    // expression would decide the number of bytes.
    s << qint16(h.id) << QString::fromLatin1(h.name) << qint8(1) << true << true << false
      << qint32(h.pollTimer) << h.canPoll;
    // writeRawData adds no length, while streaming the QByteArray with << would put a 32-bit size
    // in front and shift the class data.
    s.writeRawData(h.classData.constData(), h.classData.size());
}

// The fixed 3, 4, 1 and 2 are what editorNodeDetails expects as product type, product id and
// version 1.2. The handler count is the last field and one signed byte, so a node can carry at
// most 127 handlers here.
void writeNode(QDataStream& s, const Node& n)
{
    s << qint8(n.id) << qint8(n.endPoint) << qint8(4) << qint8(n.generic) << qint8(1) << qint8(n.security)
      << qint8(0) << qint8(n.capability) << qint16(0x0129) << qint16(3) << qint16(4) << qint8(3) << qint8(4)
      << qint8(5) << qint8(1) << qint8(2) << qint8(n.handlers.size());
    // The handlers follow the count directly with no separator, so the count written above must
    // equal the number of handlers written here.
    for (const Handler& h : n.handlers)
        writeHandler(s, h);
}

// A full state for the mirror of ComponentId: own node id 1, the given mode and nodes.
void feedState(ControllerFactory& factory, int mode, bool primary, const QList<Node>& nodes)
{
    // The state is a run of records, each led by a qint32 number: 2 takes the connected flag, 3
    // the nodes, 4 the mode, and 5 four flags. The first flag of 5 is inverted: primary = true is
    // sent as false.
    QByteArray state;
    auto s = Nortavex::makeStream(state, QIODevice::WriteOnly);
    *s << qint32(1) << qint32(0x01020304) << qint8(1) << qint32(2) << true << qint32(3)
       << qint16(nodes.size());
    for (const Node& n : nodes)
        writeNode(*s, n);
    *s << qint32(4) << qint32(mode) << qint32(5) << !primary << false << false << false;
    // 4099 is the channel for mirror messages in both directions. Inside the envelope, 0x4001
    // replaces the whole state, while 0x4002, used further down, carries a single changed record.
    factory.inbound(4099, MeshlinkChannel::envelope(ComponentId, 0x4001, state));
}

// The records a mirror sent with 0x4014, as (class id, the rest of the record).
QList<QByteArray> handlerRecords(const QSignalSpy& spy)
{
    // Each entry is the whole inner payload, starting with node id, end point and class id, so
    // callers can compare its first bytes. The component id is unpacked but not compared.
    QList<QByteArray> records;
    for (const auto& args : spy) {
        quint64 component = 0;
        quint64 inner = 0;
        QByteArray payload;
        // The order of the conditions matters: inner has a meaning only once splitEnvelope has
        // accepted the bytes. Messages on other channels and other inner numbers are passed over,
        // so the count covers handler records alone.
        if (args.at(1).toULongLong() == 4099
            && MeshlinkChannel::splitEnvelope(args.at(2).toByteArray(), &component, &inner, &payload)
            && inner == 0x4014)
            records << payload;
    }
    return records;
}

// Poll timer of a 0x4014 record sent by a mirror: after ids (4), class id (2), name, three flags.
qint32 pollTimerOf(QByteArray record)
{
    // The fields before the timer are read only to move the stream forward, which is why the same
    // variables are reused. The types must match writeHandler in width; canPoll and the class data
    // after the timer stay unread.
    auto s = Nortavex::makeStream(record, QIODevice::ReadOnly);
    qint8 b = 0;
    qint16 w = 0;
    QString name;
    bool flag = false;
    qint32 timer = 0;
    *s >> b >> b >> w >> w >> name >> b >> flag >> flag >> flag >> timer;
    return timer;
}

// Answers a modal dialog that blocks the code opening it. Call it before the click that opens the
// dialog: the timer then fires inside the dialog's own event loop and handle closes it, which lets
// the click return. Each call serves one dialog.
template <typename Dialog> void whenShown(std::function<void(Dialog*)> handle)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    // Timer and handle are captured by copy because whenShown has returned long before the timer
    // fires. What handle itself captures by reference must live until the dialog closes; the
    // callers' locals do, as the click blocks until then.
    QObject::connect(timer, &QTimer::timeout, [timer, handle] {
        // The cast gives null both when no modal widget is open and when the open one is of
        // another type. In either case the timer just tries again 10 ms later.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before handle runs, so an event loop started by handle cannot fire it a second
        // time. deleteLater rather than delete, because this code is running in a slot of the
        // timer itself.
        timer->stop();
        timer->deleteLater();
        handle(dialog);
    });
    timer->start();
}

// The adjacent literals at the call sites join into one string before the call, so their line
// breaks only group the bytes for the reader.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

const Handler Basic { 0x20, "Basic", true, 0, {} };
const Handler Battery { 0x80, "Battery", true, 0, {} };
// associationDialog sees this data as two groups: the first is limited to one member and already
// holds node 1, the second is empty with room for 4. Changing the bytes changes the limits and
// ticks that test relies on.
const Handler Association2 { 0x85, "Associations", false, 0,
    hex("02"
        "0104"
        "0101"
        "00") };
// Neither pollable nor offered as a device, so a node that has just this class shows the forms'
// empty cases: a hidden poll panel and an empty class list.
const Handler Configuration { 0x70, "Configuration", false, 0, {} };
} // namespace

// QtTest runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. Each test builds its own
// ControllerFactory, so no state passes from one to the next.
class TstMeshlinkForms : public QObject
{
    Q_OBJECT
private slots:
    void newController();
    void newControllerWithoutPort();
    void editorButtons_data();
    void editorButtons();
    void editorPollSettings_data();
    void editorPollSettings();
    void editorNodeDetails();
    void editorShowsControllerState_data();
    void editorShowsControllerState();
    void editorShowsInclusionSteps_data();
    void editorShowsInclusionSteps();
    void newDeviceRows();
    void newDeviceBuilds_data();
    void newDeviceBuilds();
    void associationDialog();
};

// A serial controller on the chosen port, a ThinkStick, a refreshed list, and Cancel.
void TstMeshlinkForms::newController()
{
    // The ports are delivered before the form exists, so the form has to take them from the
    // factory when it is built. The empty message sent later tests the other way, an update while
    // the form is open.
    ControllerFactory factory(PluginId);
    QByteArray ports;
    auto s = Nortavex::makeStream(ports, QIODevice::WriteOnly);
    *s << AvailablePort(QStringLiteral("ttyS0 x"), QStringLiteral("/dev/ttyS0"))
       << AvailablePort(QStringLiteral("ttyUSB0 y"), QStringLiteral("/dev/ttyUSB0"));
    factory.inbound(4098, ports);

    QDialog dialog;
    auto* form = new NewControllerWidget(PluginId, &factory, &dialog);
    // The form sets the title of the dialog it is placed in, so it needs that parent at
    // construction.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add new Z-Wave controller"));
    auto* combo = form->findChild<QComboBox*>(QStringLiteral("serialPorts"));
    QCOMPARE(combo->count(), 2);
    // The entry is the second AvailablePort argument, the device path, which is also what ends up
    // in the component's name and configuration.
    QCOMPARE(combo->itemText(1), QStringLiteral("/dev/ttyUSB0"));
    // An empty payload is a valid list of no ports and clears the old entries rather than being
    // ignored.
    factory.inbound(4098, QByteArray());
    QCOMPARE(combo->count(), 0);
    combo->setEditText(QStringLiteral("/dev/pts/7")); // a port nobody lists is typed
    QSignalSpy created(form, &NewControllerWidget::createComponent);
    // The form deletes itself after Add. The QPointer turns null when that happens, and
    // QTRY_VERIFY runs the event loop while waiting, which a deferred deletion needs.
    QPointer<NewControllerWidget> guard(form);
    form->findChild<QPushButton*>(QStringLiteral("addButton"))->click();
    QCOMPARE(created.size(), 1);
    auto component = created.at(0).at(0).value<Nortavex::ComponentPtr>();
    QCOMPARE(component->name(), QStringLiteral("Z-Wave Controller on /dev/pts/7"));
    QCOMPARE(component->pluginId(), PluginId);
    QVERIFY(component->enabled());
    // Comparing parsed objects ignores spacing and key order but still fails on an extra key, so a
    // serial controller must not carry a thinkstick entry.
    QCOMPARE(QJsonDocument::fromJson(component->config().toUtf8()).object(),
        QJsonObject({ { QStringLiteral("serial"), QStringLiteral("/dev/pts/7") } }));
    QTRY_VERIFY(!guard);

    QPointer<NewControllerWidget> stick(new NewControllerWidget(PluginId, &factory, nullptr));
    QSignalSpy stickCreated(stick.data(), &NewControllerWidget::createComponent);
    // The port list is empty by now, so this also shows that the ThinkStick choice needs no port
    // and gets no warning.
    stick->findChild<QRadioButton*>(QStringLiteral("thinkStick"))->setChecked(true);
    stick->findChild<QPushButton*>(QStringLiteral("addButton"))->click();
    QCOMPARE(stickCreated.size(), 1);
    component = stickCreated.at(0).at(0).value<Nortavex::ComponentPtr>();
    QCOMPARE(component->name(), QStringLiteral("Z-Wave Controller on ThinkStick"));
    QCOMPARE(QJsonDocument::fromJson(component->config().toUtf8()).object(),
        QJsonObject({ { QStringLiteral("thinkstick"), true } }));
    QTRY_VERIFY(!stick);

    QPointer<NewControllerWidget> cancelled(new NewControllerWidget(PluginId, &factory, nullptr));
    QSignalSpy none(cancelled.data(), &NewControllerWidget::createComponent);
    cancelled->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    // The signal count is checked only after the form is gone, so a createComponent sent late
    // during closing would still be caught.
    QTRY_VERIFY(!cancelled);
    QCOMPARE(none.size(), 0);
}

// Serial with no port: a warning, nothing handed on, the form stays.
void TstMeshlinkForms::newControllerWithoutPort()
{
    ControllerFactory factory(PluginId);
    // This form lives on the stack, unlike those in newController, so it must not delete itself.
    // That holds here because the missing port makes Add stop at the warning.
    NewControllerWidget form(PluginId, &factory);
    QSignalSpy created(&form, &NewControllerWidget::createComponent);
    QString warning;
    // Must be set up before the click: the box blocks inside click(), and warning is already
    // filled when click() returns.
    whenShown<QMessageBox>([&warning](QMessageBox* box) {
        warning = box->windowTitle() + QLatin1Char('/') + box->text();
        box->button(QMessageBox::Ok)->click();
    });
    form.findChild<QPushButton*>(QStringLiteral("addButton"))->click();
    QCOMPARE(warning, QStringLiteral("Warning/You must select a serial port before clicking 'Add'"));
    QCOMPARE(created.size(), 0);
}

// The checked column lists what remains after the test has ticked all three buttons. "LAR" means
// the mode left the ticks alone, an empty text that it cleared them, and a single letter that one
// action is running.
void TstMeshlinkForms::editorButtons_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("primary");
    QTest::addColumn<bool>("learnEnabled");
    QTest::addColumn<bool>("addEnabled");
    QTest::addColumn<QString>("checked"); // which of learn/add/remove end checked
    QTest::newRow("disconnected") << 0 << true << false << false << "LAR";
    QTest::newRow("idle") << 1 << true << true << true << "";
    QTest::newRow("adding") << 2 << true << true << true << "A";
    QTest::newRow("removing") << 3 << true << true << true << "R";
    QTest::newRow("learning") << 6 << true << true << true << "L";
    // Mode 5 changes neither enabling nor ticks, so the result is what the earlier mode 0 left:
    // all buttons disabled and all ticks kept.
    QTest::newRow("further state") << 5 << true << false << false << "LAR"; // unchanged from mode 0
    // A secondary controller may still learn, but adding and removing are disabled in each mode.
    QTest::newRow("idle, secondary") << 1 << false << true << false << "";
    QTest::newRow("adding, secondary") << 2 << false << true << false << "A";
}

// Buttons follow the mirrored mode and primary flag, whatever the user did to them before.
void TstMeshlinkForms::editorButtons()
{
    QFETCH(int, mode);
    QFETCH(bool, primary);
    QFETCH(bool, learnEnabled);
    QFETCH(bool, addEnabled);
    QFETCH(QString, checked);
    ControllerFactory factory(PluginId);
    ComponentEditWidget editor(factory.controller(ComponentId));
    auto* learn = editor.findChild<QToolButton*>(QStringLiteral("learnButton"));
    auto* add = editor.findChild<QToolButton*>(QStringLiteral("addDeviceButton"));
    auto* remove = editor.findChild<QToolButton*>(QStringLiteral("removeDeviceButton"));
    // Mode 0 comes first to give each row the same disabled starting point. The ticks set next
    // stand for leftovers of user clicks, which the second state must correct or, for modes 0 and
    // 5, leave.
    feedState(factory, 0, true, {});
    for (QToolButton* b : { learn, add, remove })
        b->setChecked(true);
    feedState(factory, mode, primary, {});
    QCOMPARE(learn->isEnabled(), learnEnabled);
    QCOMPARE(add->isEnabled(), addEnabled);
    QCOMPARE(remove->isEnabled(), addEnabled);
    QCOMPARE(learn->isChecked(), checked.contains(QLatin1Char('L')));
    QCOMPARE(add->isChecked(), checked.contains(QLatin1Char('A')));
    QCOMPARE(remove->isChecked(), checked.contains(QLatin1Char('R')));
}

void TstMeshlinkForms::editorPollSettings_data()
{
    // pollTimer and sent are in milliseconds. 90000 / 60000 is 1.5 and is cut to 1 minute, so
    // pressing Apply without touching anything sends 60000, not 90000. 7200000 gives 120 and comes
    // back unchanged; 0 is shown as "Off" and stays 0.
    QTest::addColumn<int>("pollTimer");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("sent");
    QTest::newRow("90 s") << 90000 << 1 << "Poll Timeout: 1 min." << 60000;
    QTest::newRow("120 min") << 7200000 << 120 << "Poll Timeout: 120 min." << 7200000;
    QTest::newRow("off") << 0 << 0 << "Poll Timeout: Off" << 0;
}

// The poll panel shows the interval in whole minutes and Apply sends what it shows.
void TstMeshlinkForms::editorPollSettings()
{
    QFETCH(int, pollTimer);
    QFETCH(int, minutes);
    QFETCH(QString, label);
    QFETCH(int, sent);
    ControllerFactory factory(PluginId);
    ComponentEditWidget editor(factory.controller(ComponentId));
    feedState(factory, 1, true,
        { { 5, 0, 0x11, 0, 0x80,
            { Basic, { 0x26, "Multi Level Switch", true, pollTimer, {} }, Association2 } } });
    // The spy starts after the state was fed, so it holds only what the editor sends from the
    // selection onwards.
    QSignalSpy out(&factory, &ControllerFactory::outbound);
    auto* nodes = editor.findChild<QListWidget*>(QStringLiteral("nodeListWidget"));
    QCOMPARE(nodes->count(), 1);
    nodes->setCurrentRow(0);
    auto* handlers = editor.findChild<QComboBox*>(QStringLiteral("handlerCombobox"));
    QCOMPARE(handlers->count(), 2); // the association handler cannot poll
    handlers->setCurrentIndex(1);
    // Despite its name this is a spin box, and findChild would return null for a slider type.
    QCOMPARE(editor.findChild<QSpinBox*>(QStringLiteral("timeoutSlider"))->value(), minutes);
    QCOMPARE(editor.findChild<QLabel*>(QStringLiteral("timeoutLabel"))->text(), label);
    QCOMPARE(editor.findChild<QLabel*>(QStringLiteral("label"))->text(),
        QStringLiteral("No command class details."));
    editor.findChild<QPushButton*>(QStringLiteral("applyHandlerSettings"))->click();
    const QList<QByteArray> records = handlerRecords(out);
    // Exactly one record: picking the node and the handler fills in the controls but must not send
    // anything, and Apply sends just the selected class.
    QCOMPARE(records.size(), 1);
    // Node 5, end point 0, then class 0x0026 with its high byte first.
    QCOMPARE(records.at(0).left(4), hex("05000026"));
    QCOMPARE(pollTimerOf(records.at(0)), sent);
}

// The controller component's state, as the back end reports it, heads the editor: a port that
// cannot be opened or a controller that does not answer with the reason the back end logged.
void TstMeshlinkForms::editorShowsControllerState_data()
{
    // When reported is false the state record is left out, and the state and reason columns of
    // that row go unused.
    QTest::addColumn<bool>("reported");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("shown");
    // The label drops everything up to " / ", the place in the code that logged the message, and
    // keeps the reason: "port /dev/ttyACM9 cannot be opened (...)".
    QTest::newRow("port cannot be opened")
        << true << 2
        << "MeshlinkComponent::start / port /dev/ttyACM9 cannot be opened (No such file or directory)"
        << false
        << "The controller is not connected (its port is not open): port /dev/ttyACM9 cannot be opened (No "
           "such file or directory)";
    QTest::newRow("no answer")
        << true << 3 << "MeshlinkComponent::onInitialized / no answer from the controller on /dev/ttyACM9"
        << true << "The controller does not answer: no answer from the controller on /dev/ttyACM9";
    QTest::newRow("answers") << true << 1 << "" << true << "The controller is connected and answers.";
    // State 1 alone is not enough for "answers": with the connected flag false, the label says not
    // connected.
    QTest::newRow("answered, port closed since")
        << true << 1 << "" << false << "The controller is not connected.";
    QTest::newRow("nothing reported, connected")
        << false << 0 << "" << true << "The controller is connected.";
    QTest::newRow("nothing reported") << false << 0 << "" << false << "The controller is not connected.";
}

void TstMeshlinkForms::editorShowsControllerState()
{
    QFETCH(bool, reported);
    QFETCH(int, state);
    QFETCH(QString, reason);
    QFETCH(bool, connected);
    QFETCH(QString, shown);
    ControllerFactory factory(PluginId);
    ComponentEditWidget editor(factory.controller(ComponentId));
    auto* label = editor.findChild<QLabel*>(QStringLiteral("stateLabel"));
    QVERIFY(label);
    // Before any message has arrived, the mirror counts as not connected.
    QCOMPARE(label->text(), QStringLiteral("The controller is not connected."));
    // The full state, with the component's state record last when there is one.
    QByteArray full;
    // Written by hand because feedState sends connected as true and has no state record. The
    // layout must otherwise stay the same as there.
    auto s = Nortavex::makeStream(full, QIODevice::WriteOnly);
    *s << qint32(1) << qint32(0x01020304) << qint8(1) << qint32(2) << connected << qint32(3) << qint16(0)
       << qint32(4) << qint32(1) << qint32(5) << false << false << false << false;
    // The record numbered 6 is optional at the end, and the label falls back to the connected flag
    // without it.
    if (reported)
        *s << qint32(6) << qint32(state) << reason;
    factory.inbound(4099, MeshlinkChannel::envelope(ComponentId, 0x4001, full));
    QCOMPARE(label->text(), shown);
    // A later change arrives on its own and replaces what is shown.
    QByteArray change;
    // A change holds the same numbered record as the full state, here just number 6. In the rows
    // with connected true that flag is not sent again, so this also shows that state 2 takes
    // precedence over it.
    auto c = Nortavex::makeStream(change, QIODevice::WriteOnly);
    *c << qint32(6) << qint32(2)
       << QStringLiteral("MeshlinkComponent::start / port COM9 cannot be opened (Permission denied)");
    factory.inbound(4099, MeshlinkChannel::envelope(ComponentId, 0x4002, change));
    QCOMPARE(label->text(),
        QStringLiteral("The controller is not connected (its port is not open): port COM9 cannot be opened "
                       "(Permission denied)"));
}

void TstMeshlinkForms::editorShowsInclusionSteps_data()
{
    // add chooses between the words Inclusion and Exclusion. node is 0 where no node is known yet
    // or none is involved; only steps 2 and 4 put it in the text.
    QTest::addColumn<bool>("add");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("node");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ready") << true << 0 << 0
                           << "Inclusion: ready. Press the button of the device to add now.";
    QTest::newRow("found") << true << 1 << 0 << "Inclusion: a device was found.";
    QTest::newRow("adding") << true << 2 << 4 << "Inclusion: adding node 4...";
    QTest::newRow("done") << true << 4 << 4 << "Inclusion done: node 4 was added.";
    QTest::newRow("failed") << true << 5 << 0 << "Inclusion failed.";
    QTest::newRow("timed out") << true << 6 << 0 << "Inclusion timed out: no device came.";
    QTest::newRow("exclusion ready") << false << 0 << 0
                                     << "Exclusion: ready. Press the button of the device to remove now.";
    QTest::newRow("exclusion done") << false << 4 << 2 << "Exclusion done: node 2 was removed.";
    QTest::newRow("exclusion stopped") << false << 7 << 0 << "Exclusion stopped.";
}

// Each step of an inclusion or exclusion that the back end reports is shown under the state.
void TstMeshlinkForms::editorShowsInclusionSteps()
{
    QFETCH(bool, add);
    QFETCH(int, step);
    QFETCH(int, node);
    QFETCH(QString, shown);
    ControllerFactory factory(PluginId);
    ComponentEditWidget editor(factory.controller(ComponentId));
    auto* label = editor.findChild<QLabel*>(QStringLiteral("stepLabel"));
    QVERIFY(label);
    QVERIFY(label->text().isEmpty());
    QByteArray change;
    // Record 7 holds the direction, the step and the node, in that order, and arrives as a change
    // of its own.
    auto c = Nortavex::makeStream(change, QIODevice::WriteOnly);
    *c << qint32(7) << add << qint32(step) << qint32(node);
    factory.inbound(4099, MeshlinkChannel::envelope(ComponentId, 0x4002, change));
    QCOMPARE(label->text(), shown);
    // A step number no back end sends leaves the text as it is.
    QByteArray bad;
    // Sent after a valid step, so that "unchanged" can be told apart from the empty label at the
    // start.
    auto b = Nortavex::makeStream(bad, QIODevice::WriteOnly);
    *b << qint32(7) << add << qint32(99) << qint32(node);
    factory.inbound(4099, MeshlinkChannel::envelope(ComponentId, 0x4002, bad));
    QCOMPARE(label->text(), shown);
}

// Node details, Switch All at once, the reset question, the poll panel of a node without
// pollable handlers.
void TstMeshlinkForms::editorNodeDetails()
{
    ControllerFactory factory(PluginId);
    ComponentEditWidget editor(factory.controller(ComponentId));
    // Needed for the isVisible() check further down: children of a window that is not shown report
    // false, so the check would pass even with the poll panel left in place.
    editor.show();
    // The data byte 02 is the mode the selector must show as index 2. Index and byte are not the
    // same in general: choosing index 3 sends ff.
    const Handler switchAll { 0x27, "Switch All", false, 0, hex("02") };
    feedState(factory, 1, true,
        { { 5, 0, 0x10, 0x20, 0x00, { Basic, switchAll, Association2 } },
            { 6, 0, 0x40, 0x00, 0x00, { Configuration } } });
    QSignalSpy out(&factory, &ControllerFactory::outbound);
    auto* nodes = editor.findChild<QListWidget*>(QStringLiteral("nodeListWidget"));
    QCOMPARE(nodes->item(0)->text(), QStringLiteral("5 Binary Switch"));
    nodes->setCurrentRow(0);
    QCOMPARE(editor.findChild<QLabel*>(QStringLiteral("nodeDetailsLabel"))->text(),
        QStringLiteral("FLiRS node.\nListening node."));
    // Only the end of the text is compared, which leaves the manufacturer line above it open.
    QVERIFY(editor.findChild<QLabel*>(QStringLiteral("manufacturerLabel"))
                ->text()
                .endsWith(QStringLiteral("\nProduct Type: 3\nProduct Id: 4\nVersion=1.2")));
    QVERIFY(editor.findChild<QToolButton*>(QStringLiteral("associationEditor"))->isEnabled());
    auto* selector = editor.findChild<QComboBox*>(QStringLiteral("switchAllSelector"));
    QVERIFY(selector->isEnabled());
    QCOMPARE(selector->currentIndex(), 2);
    // Filling the selector from the mirror changes its index just as a user would, so the editor
    // has to tell the two apart or each node selection would send a record.
    QCOMPARE(out.size(), 0); // showing the mode sends nothing
    selector->setCurrentIndex(3);
    const QList<QByteArray> records = handlerRecords(out);
    QCOMPARE(records.size(), 1);
    // Node 5, end point 0, class 0x0027, and then the class id once more at the start of the
    // handler's own record. The mode is the class data and therefore the last byte.
    QCOMPARE(records.at(0).left(6), hex("050000270027"));
    QCOMPARE(records.at(0).right(1), hex("ff"));

    nodes->setCurrentRow(1);
    QVERIFY(!editor.findChild<QFrame*>(QStringLiteral("frame"))->isVisible());
    QVERIFY(!selector->isEnabled());
    QVERIFY(!editor.findChild<QToolButton*>(QStringLiteral("associationEditor"))->isEnabled());

    // Drops the Switch All record, so the counts after the two reset questions start from zero.
    out.clear();
    whenShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
    editor.findChild<QToolButton*>(QStringLiteral("resetControllerButton"))->click();
    QCOMPARE(out.size(), 0);
    // A new call is needed, as the first one ended with the dialog it answered. After No nothing
    // is sent; after Yes exactly one empty 0x4003 message goes out.
    whenShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    editor.findChild<QToolButton*>(QStringLiteral("resetControllerButton"))->click();
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.at(0).at(2).toByteArray(), MeshlinkChannel::envelope(ComponentId, 0x4003, {}));
}

// Node rows and the classes offered for one of them.
void TstMeshlinkForms::newDeviceRows()
{
    ControllerFactory factory(PluginId);
    QWidget page;
    // The form is created before the state arrives, so the rows must appear from the mirror's
    // update.
    auto* form = new NewDeviceWidget(ComponentId, &factory, &page);
    QCOMPARE(page.windowTitle(), QStringLiteral("New Z-Wave Device"));
    feedState(factory, 1, true,
        { { 5, 0, 0x10, 0, 0, { Basic } }, { 5, 2, 0x10, 0, 0, { Basic } },
            { 8, 0, 0x10, 0, 0, { Configuration, Association2 } } });
    auto* nodes = form->findChild<QListWidget*>(QStringLiteral("deviceList"));
    auto* classes = form->findChild<QListWidget*>(QStringLiteral("commandClassList"));
    auto* add = form->findChild<QPushButton*>(QStringLiteral("addButton"));
    QCOMPARE(nodes->count(), 3);
    QCOMPARE(nodes->item(0)->text(), QStringLiteral("5 Binary Switch"));
    QCOMPARE(nodes->item(1)->text(), QStringLiteral("5-2 Binary Switch"));
    nodes->setCurrentRow(2);
    // Configuration and Associations give no device, so the list stays empty and Add disabled even
    // though a node is selected.
    QCOMPARE(classes->count(), 0);
    QVERIFY(!add->isEnabled());

    // Switch All needs no node.
    QSignalSpy created(form, &NewDeviceWidget::createDevice);
    form->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    QCOMPARE(created.size(), 1);
    auto device = created.at(0).at(0).value<Nortavex::DevicePtr>();
    QCOMPARE(device->name(), QStringLiteral("Z-Wave Switch All"));
    // Node 0 and end point 0 stand for no particular node, although node 8 is still selected. The
    // two controls differ only in the last part of their ids.
    QCOMPARE(device->internalId(), QStringLiteral("0-0"));
    QStringList ids;
    for (auto* control : device->findChildren<Nortavex::Control*>())
        ids << control->internalId() + QLatin1Char(' ') + QString::number(control->dtype());
    QCOMPARE(ids, QStringList({ QStringLiteral("0-0-0-1 3"), QStringLiteral("0-0-0-2 3") }));
}

void TstMeshlinkForms::newDeviceBuilds_data()
{
    // The control ids read node, end point, class and, where there is one, sensor type or fan
    // mode, all in decimal. Class 0x44 with mode 1 on node 7 gives 7-0-68-1, and Battery, 0x80,
    // gives 7-0-128.
    QTest::addColumn<QList<int>>("ticked"); // rows ticked; empty: the current row only
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<QStringList>("devices"); // "name internal id: control id dtype [dconfig]" per device
    // Node 7: Basic, sensor with types 1 and 5, thermostat fan mode with modes 0 and 1, battery.
    QTest::newRow("basic and battery") << QList<int>(
        { 0, 3 }) << -1 << QStringList({ "Basic Handler 7-0: 7-0-32 4", "Battery 7-0: 7-0-128 0" });
    QTest::newRow("current row only") << QList<int>() << 3 << QStringList({ "Battery 7-0: 7-0-128 0" });
    QTest::newRow("sensor types") << QList<int>({ 1 }) << -1
                                  << QStringList({ "Multi Level Sensor 7-0: 7-0-49-1 0, 7-0-49-5 0" });
    QTest::newRow("fan mode") << QList<int>({ 2 }) << -1
                              << QStringList({ "Thermostat Fan Mode 7-0: 7-0-68-0 7, 7-0-68-1 2" });
}

// One device per ticked class, with the controls and internal ids of its class.
void TstMeshlinkForms::newDeviceBuilds()
{
    QFETCH(QList<int>, ticked);
    QFETCH(int, currentRow);
    QFETCH(QStringList, devices);
    ControllerFactory factory(PluginId);
    // The raw data must describe the two types 1 and 5, since each becomes a control: 7-0-49-1 and
    // 7-0-49-5.
    const Handler sensor { 0x31, "Multi Level Sensor", true, 0,
        hex("02"
            "01"
            "020001"
            "00"
            "4035800000000000"
            "05"
            "0100"
            "00"
            "0000000000000000") };
    const Handler fan { 0x44, "Thermostat Fan Mode", true, 0,
        hex("02"
            "0001") };
    QPointer<NewDeviceWidget> form(new NewDeviceWidget(ComponentId, &factory, nullptr));
    feedState(factory, 1, true, { { 7, 0, 0x08, 0, 0, { Basic, sensor, fan, Battery } } });
    auto* nodes = form->findChild<QListWidget*>(QStringLiteral("deviceList"));
    auto* classes = form->findChild<QListWidget*>(QStringLiteral("commandClassList"));
    auto* add = form->findChild<QPushButton*>(QStringLiteral("addButton"));
    nodes->setCurrentRow(0);
    QCOMPARE(classes->count(), 4);
    // Selecting a node is not enough; Add needs a ticked class or a current row.
    QVERIFY(!add->isEnabled());
    for (int row : ticked)
        classes->item(row)->setCheckState(Qt::Checked);
    // -1 means that the row relies on ticks alone, so no current row is set.
    if (currentRow >= 0)
        classes->setCurrentRow(currentRow);
    QVERIFY(add->isEnabled());
    QSignalSpy created(form.data(), &NewDeviceWidget::createDevice);
    add->click();
    QStringList texts;
    for (const auto& args : created) {
        auto device = args.at(0).value<Nortavex::DevicePtr>();
        QCOMPARE(device->componentId(), ComponentId);
        QStringList controls;
        // findChildren returns direct children in the order they were added, so the expected texts
        // also fix the order of the controls.
        for (auto* control : device->findChildren<Nortavex::Control*>())
            controls << control->internalId() + QLatin1Char(' ') + QString::number(control->dtype());
        texts << device->name() + QLatin1Char(' ') + device->internalId() + QStringLiteral(": ")
                + controls.join(QStringLiteral(", "));
    }
    QCOMPARE(texts, devices);
    // Add ticks the current row when nothing else was ticked. This must be read before
    // QTRY_VERIFY, which runs the event loop in which the form and its list go away.
    if (currentRow >= 0)
        QCOMPARE(classes->item(currentRow)->checkState(), Qt::Checked);
    QTRY_VERIFY(!form);
}

// Group limits, order of the members, what OK writes, and who is offered.
void TstMeshlinkForms::associationDialog()
{
    ControllerFactory factory(PluginId);
    // The dialog is given plain pointers to the mirror and the handler, so these shared pointers
    // are kept until the end of the test.
    ProxyControllerPtr mirror = factory.controller(ComponentId);
    // Group 1 holds node 1 with a maximum of 1; group 2 allows 4.
    feedState(factory, 1, true,
        { { 5, 0, 0x10, 0, 0, { Association2 } }, { 5, 1, 0x10, 0, 0, {} }, { 7, 0, 0x11, 0, 0, {} },
            { 3, 0, 0x20, 0, 0, {} } });
    const ProxyNodePtr node = mirror->allNodesProxy()->node(5, 0);
    // The mirror creates a class of its own for 0x85. dynamicCast gives null for any other handler
    // type, which the next check catches before the pointer is used.
    auto handler = node->handler(0x85).dynamicCast<ProxyAssociationHandler>();
    QVERIFY(handler);

    AssociationEditorDialog dialog(node, mirror.data(), handler.data());
    auto* selector = dialog.findChild<QComboBox*>(QStringLiteral("groupSelector"));
    auto* targets = dialog.findChild<QListWidget*>(QStringLiteral("nodeIds"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
    QCOMPARE(selector->count(), 2);
    QStringList rows;
    for (int i = 0; i < targets->count(); ++i)
        rows << targets->item(i)->text();
    // Neither row of node 5 is offered, as a node is not associated with itself. The others follow
    // the order of the state, 7 before 3, not the order of their ids.
    QCOMPARE(rows, QStringList({ "Self 1", "Node 7 (Multilevel Switch)", "Node 3 (Binary Sensor)" }));
    QCOMPARE(targets->item(0)->checkState(), Qt::Checked);
    QVERIFY(!ok->isEnabled());

    // Group 1 is full: a second tick is undone with a warning.
    QString warning;
    whenShown<QMessageBox>([&warning](QMessageBox* box) {
        warning = box->windowTitle() + QLatin1Char('/') + box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // The tick opens the warning at once, inside setCheckState, so the call returns only after the
    // box is closed and the tick undone.
    targets->item(1)->setCheckState(Qt::Checked);
    QCOMPARE(
        warning, QStringLiteral("Too many associations/You have the maximum number of nodes associated (1)"));
    QCOMPARE(targets->item(1)->checkState(), Qt::Unchecked);
    // A refused tick does not count as a change, so there is still nothing to write.
    QVERIFY(!ok->isEnabled());

    // Group 2: 7 then 3 gives 3, 7; ticking and unticking again leaves OK as it was.
    selector->setCurrentIndex(1);
    QCOMPARE(targets->item(0)->text(), QStringLiteral("Self 1"));
    targets->item(1)->setCheckState(Qt::Checked);
    targets->item(2)->setCheckState(Qt::Checked);
    QVERIFY(ok->isEnabled());
    // Group 2 already has changes, so undoing this extra tick must not disable OK.
    targets->item(0)->setCheckState(Qt::Checked);
    targets->item(0)->setCheckState(Qt::Unchecked);
    QVERIFY(ok->isEnabled());
    // Back in group 1: node 1 out, node 7 in; then OK writes both groups.
    selector->setCurrentIndex(0);
    // Node 1 has to go first. Ticking node 7 while the group holds its maximum of 1 would open the
    // warning again, and nothing is waiting to close it here.
    targets->item(0)->setCheckState(Qt::Unchecked);
    targets->item(1)->setCheckState(Qt::Checked);
    ok->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Read from the mirror's handler rather than the dialog, which shows that OK wrote both
    // groups, including the one not displayed at that moment. The members come out sorted,
    // whatever order they were ticked in.
    QCOMPARE(handler->nodes(1), QList<quint8>({ 7 }));
    QCOMPARE(handler->nodes(2), QList<quint8>({ 3, 7 }));
}

// QTEST_MAIN creates the QApplication the widgets need before any test runs. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstMeshlinkForms)
#include "tst_forms.moc"
