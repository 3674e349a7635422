// The handler widgets on a controller of the test's GUI thread, driving the chip simulator on a
// pseudo-terminal: what they show for reports, that reports are never sent back, and what a
// user's action sends.

#include "backendhost.h"
#include "chipsimulator.h"
#include "simnode.h"

#include "meshlinkcomponent.h"

#include "meshlink/controller.h"
#include "meshlink/handler/handlerwidgets.h"
#include "meshlink/handler/signalblocker.h"
#include "meshlink/stacktimings.h"

#include <QtTest>
#include <QtWidgets>

namespace
{
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Commands the node received from the given index on, as hex texts.
QStringList receivedFrom(SimNode* node, int from)
{
    QStringList sent;
    const auto received = node->received();
    for (int i = from; i < received.size(); ++i)
        sent << QString::fromLatin1(received.at(i).first.toHex());
    return sent;
}
} // namespace

class TstMeshlinkHandlerWidgets : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void reportsShownNotSentBack_data();
    void reportsShownNotSentBack();
    void signalBlocker();
    void setback_data();
    void setback();
    void setpointUnits();

private:
    struct Rig {
        ChipSimulator sim;
        SimNode* node = nullptr;
        ZandorTest::BackEndHost host;
        QScopedPointer<MeshlinkComponent> component;
        QWidget page;
        QList<QWidget*> widgets;
    };
    bool start(Rig& rig);
    bool startThermostat(Rig& rig, const char* setbackReport);
};

void TstMeshlinkHandlerWidgets::init()
{
    Meshlink::StackTimings& t = Meshlink::StackTimings::current();
    t = Meshlink::StackTimings();
    t.connectDelay = 20;
    t.miscTimeout = 200;
    t.sendDataTimeout = 400;
    t.nodeInfoTimeout = 300;
    t.commandTimeout = 150;
}

void TstMeshlinkHandlerWidgets::cleanup()
{
    Meshlink::StackTimings::current() = Meshlink::StackTimings();
}

// Node 5: Basic, dimmer, Switch All, Configuration and Battery, every start-up read answered.
bool TstMeshlinkHandlerWidgets::start(Rig& rig)
{
    rig.node = new SimNode(5, { 0x20, 0x26, 0x27, 0x70, 0x80, 0x86 });
    rig.node->answer(hex("8611"), { hex("86120304050102") });
    for (const char* cls : { "20", "26", "27", "70", "80", "86" })
        rig.node->answer(hex("8613") + hex(cls), { hex("8614") + hex(cls) + hex("01") });
    rig.node->answer(hex("2002"), { hex("200300") });
    rig.node->answer(hex("2602"), { hex("260300") });
    rig.node->answer(hex("2702"), { hex("270307") }); // a mode other than 1, 2 and 255
    rig.node->answer(hex("8002"), { hex("800350") });
    rig.sim.addNode(rig.node);
    Nortavex::Component description;
    description.setConfig(QStringLiteral("{\"serial\": \"%1\"}").arg(rig.sim.portName()));
    rig.component.reset(new MeshlinkComponent(&rig.host, nullptr, description));
    rig.component->start();
    auto* controller = rig.component->controller();
    auto ready = [&] {
        const auto n = controller->node(5, 0);
        return n && n->handler(0x80) && n->handler(0x26) && n->handler(0x27) && n->handler(0x20);
    };
    if (!QTest::qWaitFor(ready, 10000))
        return false;
    QTest::qWait(300); // let the start-up reads finish, so later commands are the widgets' own
    rig.widgets = Meshlink::createHandlerWidgets(controller, controller->node(5, 0), &rig.page);
    return true;
}

void TstMeshlinkHandlerWidgets::reportsShownNotSentBack_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("shown");
    QTest::newRow("battery low") << hex("8003ff") << "BatteryWidget"
                                 << "0 Low";
    QTest::newRow("battery full") << hex("800364") << "BatteryWidget"
                                  << "100 %p%";
    QTest::newRow("basic 0xff") << hex("2003ff") << "BasicWidget"
                                << "99";
    QTest::newRow("dimmer 50") << hex("260332") << "SwitchMultiLevelWidget"
                               << "50";
}

// A report updates its widget and sends nothing; the widgets come in the node's class order,
// Configuration without one.
void TstMeshlinkHandlerWidgets::reportsShownNotSentBack()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, widget);
    QFETCH(QString, shown);
    Rig rig;
    QVERIFY(start(rig));
    QStringList classes;
    for (QWidget* w : rig.widgets) {
        classes << QString::fromLatin1(w->metaObject()->className());
        QCOMPARE(w->parentWidget(), &rig.page);
    }
    QCOMPARE(classes,
        QStringList({ "Meshlink::BasicWidget", "Meshlink::SwitchMultiLevelWidget",
            "Meshlink::SwitchAllWidget", "Meshlink::BatteryWidget" }));
    QWidget* target = nullptr;
    for (QWidget* w : rig.widgets)
        if (QString::fromLatin1(w->metaObject()->className()).endsWith(widget))
            target = w;
    QVERIFY(target);

    auto showing = [target]() -> QString {
        if (auto* bar = target->findChild<QProgressBar*>(QStringLiteral("progressBar")))
            return QStringLiteral("%1 %2").arg(bar->value()).arg(bar->format());
        if (auto* combo = target->findChild<QComboBox*>(QStringLiteral("comboBox")))
            return QString::number(combo->currentIndex());
        return QString::number(target->findChild<QSlider*>(QStringLiteral("horizontalSlider"))->value());
    };
    const int before = rig.node->received().size();
    rig.node->sendPlain(report);
    QTRY_COMPARE(showing(), shown);
    QTest::qWait(200);
    QCOMPARE(receivedFrom(rig.node, before), QStringList());
    rig.component->stop();
}

// The dimmer's slider released at 40 sets the level once; Switch All chosen as "Included" sends
// mode 0xFF (a read mode of 7 shows "Excluded"); the blocker leaves objects unblocked.
void TstMeshlinkHandlerWidgets::signalBlocker()
{
    Rig rig;
    QVERIFY(start(rig));
    QWidget* dimmer = rig.widgets.at(1);
    auto* slider = dimmer->findChild<QSlider*>(QStringLiteral("horizontalSlider"));
    const int before = rig.node->received().size();
    slider->setSliderDown(true);
    slider->setSliderPosition(20);
    slider->setSliderPosition(40);
    slider->setSliderDown(false);
    QTRY_VERIFY(!receivedFrom(rig.node, before).isEmpty());
    QTest::qWait(100);
    QStringList sets;
    for (const QString& c : receivedFrom(rig.node, before))
        if (c.startsWith(QLatin1String("2601")))
            sets << c;
    QCOMPARE(sets.size(), 1);
    QVERIFY2(sets.first().startsWith(QLatin1String("260128")), qPrintable(sets.first()));

    const int beforeAll = rig.node->received().size();
    auto* switchAll = rig.widgets.at(2)->findChild<QComboBox*>(QStringLiteral("comboBox"));
    QCOMPARE(switchAll->currentText(), QStringLiteral("Excluded"));
    switchAll->setCurrentIndex(3);
    QTRY_VERIFY(receivedFrom(rig.node, beforeAll).contains(QStringLiteral("2701ff")));

    QObject a;
    QObject b;
    a.blockSignals(true);
    {
        Meshlink::SignalBlocker blocker(&a, nullptr, &b);
        QVERIFY(b.signalsBlocked());
    }
    QVERIFY(!a.signalsBlocked());
    QVERIFY(!b.signalsBlocked());
    rig.component->stop();
}

// Node 6: a thermostat with setback and one heating setpoint of 21.5 °C.
bool TstMeshlinkHandlerWidgets::startThermostat(Rig& rig, const char* setbackReport)
{
    rig.node = new SimNode(6, { 0x43, 0x47, 0x86 });
    rig.node->answer(hex("8611"), { hex("86120304050102") });
    for (const char* cls : { "43", "47", "86" })
        rig.node->answer(hex("8613") + hex(cls), { hex("8614") + hex(cls) + hex("01") });
    rig.node->answer(hex("4702"), { hex(setbackReport) });
    rig.node->answer(hex("4304"), { hex("430502") });
    rig.node->answer(hex("430201"),
        { hex("4303"
              "01"
              "22"
              "00d7") });
    rig.sim.addNode(rig.node);
    Nortavex::Component description;
    description.setConfig(QStringLiteral("{\"serial\": \"%1\"}").arg(rig.sim.portName()));
    rig.component.reset(new MeshlinkComponent(&rig.host, nullptr, description));
    rig.component->start();
    auto* controller = rig.component->controller();
    auto ready = [&] {
        const auto n = controller->node(6, 0);
        return n && n->handler(0x43) && n->handler(0x47);
    };
    if (!QTest::qWaitFor(ready, 10000))
        return false;
    QTest::qWait(400);
    rig.widgets = Meshlink::createHandlerWidgets(controller, controller->node(6, 0), &rig.page);
    return rig.widgets.size() == 3; // Basic, setpoint, setback
}

void TstMeshlinkHandlerWidgets::setback_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("spin");
    QTest::addColumn<QString>("difference");
    QTest::addColumn<int>("type");
    QTest::newRow("frost") << QByteArray("47030179") << "radioButton_2" << 0 << "" << 1;
    QTest::newRow("energy") << QByteArray("4703027a") << "radioButton_3" << 0 << "" << 2;
    QTest::newRow("degrees") << QByteArray("470300ec") << "radioButton" << -20 << "-2C, -3.6F" << 0;
    QTest::newRow("reserved state") << QByteArray("4703037d") << "radioButton" << 0 << "difference"
                                    << 3; // left as it was
}

// A setback state read from the thermostat checks its radio button, fills the spin box and the
// difference text, sets the override type, and sends nothing back.
void TstMeshlinkHandlerWidgets::setback()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, checked);
    QFETCH(int, spin);
    QFETCH(QString, difference);
    QFETCH(int, type);
    Rig rig;
    QVERIFY(startThermostat(rig, report.constData()));
    QWidget* setback = rig.widgets.at(2);
    QCOMPARE(QString::fromLatin1(setback->metaObject()->className()),
        QStringLiteral("Meshlink::ThermostatSetbackWidget"));
    QCOMPARE(setback->findChild<QComboBox*>(QStringLiteral("comboBox"))->currentIndex(), type);
    QVERIFY(setback->findChild<QRadioButton*>(checked)->isChecked());
    QCOMPARE(setback->findChild<QSpinBox*>(QStringLiteral("spinBox"))->value(), spin);
    if (checked == QLatin1String("radioButton"))
        QCOMPARE(setback->findChild<QLabel*>(QStringLiteral("label_2"))->text(), difference);
    QStringList sets;
    for (const QString& c : receivedFrom(rig.node, 0))
        if (c.startsWith(QLatin1String("4701")) || c.startsWith(QLatin1String("4301")))
            sets << c;
    QCOMPARE(sets, QStringList());
    rig.component->stop();
}

// The setpoint boxes show the unit of the readout and are rebuilt, converted, when it changes.
void TstMeshlinkHandlerWidgets::setpointUnits()
{
    Rig rig;
    QVERIFY(startThermostat(rig, "47030179"));
    QWidget* setpoints = rig.widgets.at(1);
    auto boxes = [setpoints] {
        QStringList texts;
        for (auto* box : setpoints->findChild<QWidget*>(QStringLiteral("widget"))
                             ->findChildren<QDoubleSpinBox*>(QString(), Qt::FindDirectChildrenOnly))
            texts << box->text();
        return texts;
    };
    QTRY_COMPARE(boxes().size(), 1);
    QVERIFY2(boxes().first().endsWith(QLatin1String(" 70.7F")), qPrintable(boxes().first()));
    setpoints->findChild<QComboBox*>(QStringLiteral("comboBox"))->setCurrentIndex(0);
    QTRY_VERIFY2(boxes().size() == 1 && boxes().first().endsWith(QLatin1String(" 21.5C")),
        qPrintable(boxes().join(',')));
    rig.component->stop();
}

QTEST_MAIN(TstMeshlinkHandlerWidgets)
#include "tst_handlerwidgets.moc"
