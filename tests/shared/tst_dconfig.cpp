/*
 * Checks that a control's kind number selects the matching settings class and that settings
 * survive being stored as text. The round-trip tests fill a settings object, serialize it, pass
 * the text to setDconfig and let dConfigFactory build a second object from kind and text. Both
 * have to be set before the factory call, because its result is made from what the control holds
 * at that moment. The tests share no state, and the objects the factory returns are owned by the
 * test that asked for them.
 */
#include "shared/control.h"
#include "shared/controldconfig.h"
#include "shared/labelcontroldconfig.h"
#include "shared/listdconfig.h"
#include "shared/rangecontroldconfig.h"

#include <QTest>
#include <memory>

using namespace Nortavex;

class tst_DConfig : public QObject
{
    Q_OBJECT
private slots:
    void factoryGivesKindOfControl_data()
    {
        QTest::addColumn<int>("dtype");
        QTest::addColumn<QString>("kind");
        QTest::newRow("label") << int(Control::LABEL) << QStringLiteral("label");
        // "base" stands for a non-null object that is none of the three special classes, so all
        // three casts in the test must come out null.
        QTest::newRow("edit") << int(Control::EDIT) << QStringLiteral("base");
        QTest::newRow("toggle") << int(Control::TOGGLE) << QStringLiteral("base");
        QTest::newRow("button") << int(Control::BUTTON) << QStringLiteral("base");
        QTest::newRow("range") << int(Control::RANGE) << QStringLiteral("range");
        QTest::newRow("url") << int(Control::URL) << QStringLiteral("base");
        QTest::newRow("ccf") << int(Control::CCF) << QStringLiteral("base");
        QTest::newRow("list") << int(Control::LIST) << QStringLiteral("list");
        // An empty kind marks the rows where the factory has to return null. Numbers above and
        // below the known kinds are both tried.
        QTest::newRow("unknown kind") << 12 << QString();
        QTest::newRow("negative kind") << -1 << QString();
    }

    void factoryGivesKindOfControl()
    {
        QFETCH(int, dtype);
        QFETCH(QString, kind);
        Control control;
        control.setDtype(dtype);
        // The factory returns a raw pointer that the caller owns, so it goes straight into a
        // unique_ptr.
        std::unique_ptr<ControlDConfig> config(control.dConfigFactory());
        if (kind.isEmpty()) {
            QVERIFY(!config);
            return;
        }
        QVERIFY(config);
        // Each cast is compared with the expectation in both directions: the "list" row fails if
        // the object is not a list, and also if it turns out to be a label or range.
        QCOMPARE(dynamic_cast<LabelControlDConfig*>(config.get()) != nullptr, kind == QLatin1String("label"));
        QCOMPARE(dynamic_cast<RangeControlDConfig*>(config.get()) != nullptr, kind == QLatin1String("range"));
        QCOMPARE(dynamic_cast<ListDConfig*>(config.get()) != nullptr, kind == QLatin1String("list"));
    }

    void rangeRoundTripThroughControl()
    {
        RangeControlDConfig range;
        // 5, 250 and 5 all differ from the defaults 0, 100 and 1, so a field lost on the way
        // cannot pass unnoticed. The same goes for the reset flag, which starts out true and is
        // set to false here.
        range.setMinimum(5);
        range.setMaximum(250);
        range.setStep(5);
        range.setVoiceCommand(QStringLiteral("dim the lights"));
        range.setVoiceSupport(true);
        range.setAllowResetAfterXSeconds(false);
        Control control;
        control.setDtype(Control::RANGE);
        control.setDconfig(range.serialize());
        std::unique_ptr<ControlDConfig> config(control.dConfigFactory());
        auto back = dynamic_cast<RangeControlDConfig*>(config.get());
        QVERIFY(back);
        QCOMPARE(back->minimum(), 5);
        QCOMPARE(back->maximum(), 250);
        QCOMPARE(back->step(), 5);
        QCOMPARE(back->voiceCommand(), QStringLiteral("dim the lights"));
        QVERIFY(back->hasVoiceSupport());
        QVERIFY(!back->allowResetAfterXSeconds());
    }

    void listKeepsOrder()
    {
        ListDConfig list;
        // The keys are deliberately not alphabetical: a container sorted by key would give High,
        // Low, Off. Low would still be at index 1, so it is the comparison of the whole list that
        // catches a reordering.
        list.addKV(QStringLiteral("Off"), QStringLiteral("0"));
        list.addKV(QStringLiteral("Low"), QStringLiteral("33"));
        list.addKV(QStringLiteral("High"), QStringLiteral("99"));
        Control control;
        control.setDtype(Control::LIST);
        control.setDconfig(list.serialize());
        std::unique_ptr<ControlDConfig> config(control.dConfigFactory());
        auto back = dynamic_cast<ListDConfig*>(config.get());
        QVERIFY(back);
        QCOMPARE(back->values(), list.values());
        QCOMPARE(back->values().at(1).key(), QStringLiteral("Low"));
        QCOMPARE(back->values().at(1).value(), QStringLiteral("33"));

        // An empty list must still serialize to text that deserialize accepts, which is different
        // from text it cannot read.
        ListDConfig empty;
        ListDConfig emptyBack;
        QVERIFY(emptyBack.deserialize(empty.serialize()));
        QVERIFY(emptyBack.values().isEmpty());
    }

    void labelDefaultsAndFormat()
    {
        Control control;
        control.setDtype(Control::LABEL);
        std::unique_ptr<ControlDConfig> config(control.dConfigFactory());
        auto label = dynamic_cast<LabelControlDConfig*>(config.get());
        QVERIFY(label);
        QCOMPARE(label->formatString(), QStringLiteral("%1")); // no configuration stored yet
        label->setFormatString(QStringLiteral("%1 °C"));
        control.setDconfig(label->serialize());
        // The new format reaches this second object only through the text stored on the control.
        std::unique_ptr<ControlDConfig> again(control.dConfigFactory());
        QCOMPARE(dynamic_cast<LabelControlDConfig*>(again.get())->formatString(), QStringLiteral("%1 °C"));
    }

    void unreadableTextGivesDefaults_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not json") << QStringLiteral("min=3");
        QTest::newRow("array") << QStringLiteral("[]");
        // A string where a number belongs falls back to 0, a step of 0 falls back to 1, and the
        // missing maximum becomes 100.
        QTest::newRow("wrong types") << QStringLiteral("{\"minimum\":\"x\",\"step\":0}");
    }

    void unreadableTextGivesDefaults()
    {
        QFETCH(QString, text);
        Control control;
        control.setDtype(Control::RANGE);
        control.setDconfig(text);
        std::unique_ptr<ControlDConfig> config(control.dConfigFactory());
        auto range = dynamic_cast<RangeControlDConfig*>(config.get());
        // Unreadable text must not make the factory fail: it still returns a range object, with
        // every limit at its default.
        QVERIFY(range);
        QCOMPARE(range->minimum(), 0);
        QCOMPARE(range->maximum(), 100);
        QCOMPARE(range->step(), 1);
    }

    void voiceFieldsSurviveOnAnyKind()
    {
        // The plain base class is used here, so the voice fields have to be written and read by
        // the base and not by a subclass.
        ControlDConfig config;
        QVERIFY(config.allowResetAfterXSeconds());
        config.setVoiceCommand(QStringLiteral("lights on"));
        config.setVoiceSupport(true);
        ControlDConfig back;
        QVERIFY(back.deserialize(config.serialize()));
        QCOMPARE(back.voiceCommand(), QStringLiteral("lights on"));
        QVERIFY(back.hasVoiceSupport());
    }
};

// Provides main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_DConfig)
#include "tst_dconfig.moc"
