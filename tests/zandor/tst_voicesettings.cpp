#include "voicesettings.h"

#include "shared/control.h"
#include "shared/controldconfig.h"
#include "shared/rangecontroldconfig.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace Nortavex;

// The voice-recognition settings of a control, kept in its display configuration.
class tst_VoiceSettings : public QObject
{
    Q_OBJECT

    static std::unique_ptr<Control> rangeControl(const QString& voiceCommand, bool support)
    {
        auto control = std::make_unique<Control>();
        control->setDtype(Control::RANGE);
        RangeControlDConfig config;
        config.setMaximum(40);
        config.setVoiceCommand(voiceCommand);
        config.setVoiceSupport(support);
        control->setDconfig(config.serialize());
        return control;
    }

private slots:
    void form()
    {
        VoiceSettings dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Voice Recognition Settings"));
        QCOMPARE(dialog.buttonBox()->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Ok"));
        QCOMPARE(dialog.buttonBox()->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
        QCOMPARE(dialog.serializedConfig(), QString());
    }

    // Accepting stores the fields with the rest of the configuration; cancelling stores nothing
    // and keeps what was typed.
    void acceptOrCancel_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("allow");

        QTest::newRow("accept") << true << "lamp on" << true;
        QTest::newRow("accept empty command") << true << QString() << false;
        QTest::newRow("cancel") << false << "lamp on" << true;
    }

    void acceptOrCancel()
    {
        QFETCH(bool, accept);
        QFETCH(QString, typed);
        QFETCH(bool, allow);

        std::unique_ptr<Control> control = rangeControl(QStringLiteral("old words"), !allow);
        const QString before = control->dconfig();
        std::unique_ptr<ControlDConfig> config(control->dConfigFactory());
        VoiceSettings dialog;
        dialog.controlSelected(control.get(), config.get());
        QCOMPARE(dialog.voiceCommandEdit()->text(), QStringLiteral("old words"));
        QCOMPARE(dialog.voiceEnabledBox()->isChecked(), !allow);
        dialog.show();
        dialog.voiceCommandEdit()->setText(typed);
        dialog.voiceEnabledBox()->setChecked(allow);
        dialog.buttonBox()->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        QVERIFY(!dialog.isVisible());
        if (!accept) {
            QCOMPARE(control->dconfig(), before);
            QCOMPARE(dialog.voiceCommandEdit()->text(), typed);
            return;
        }
        std::unique_ptr<ControlDConfig> stored(control->dConfigFactory());
        QCOMPARE(stored->voiceCommand(), typed);
        QCOMPARE(stored->hasVoiceSupport(), allow);
        auto* range = dynamic_cast<RangeControlDConfig*>(stored.get());
        QVERIFY(range);
        QCOMPARE(range->maximum(), 40);
    }

    // Without a control or configuration accepting only hides; a null configuration keeps the
    // fields; a control deleted meanwhile is not written to.
    void withoutControl()
    {
        VoiceSettings dialog;
        dialog.show();
        dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!dialog.isVisible());

        std::unique_ptr<Control> control = rangeControl(QStringLiteral("first"), true);
        std::unique_ptr<ControlDConfig> config(control->dConfigFactory());
        dialog.controlSelected(control.get(), config.get());
        std::unique_ptr<Control> other = rangeControl(QStringLiteral("second"), false);
        dialog.controlSelected(other.get(), nullptr);
        QCOMPARE(dialog.voiceCommandEdit()->text(), QStringLiteral("first"));
        QVERIFY(dialog.voiceEnabledBox()->isChecked());

        dialog.controlSelected(control.get(), config.get());
        control.reset();
        dialog.show();
        dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(tst_VoiceSettings)
#include "tst_voicesettings.moc"
