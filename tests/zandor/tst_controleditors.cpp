#include "devicemanagerwindowfixture.h"

using namespace Nortavex;

// The generic control editors of the device manager window: each kind's page shows the control's
// value and configuration and sends what the user sets to the plug-in.
class tst_ControlEditors : public DeviceManagerWindowTest
{
    Q_OBJECT

    // A value for a control and where the page then shows it: the widget, its property and the
    // property's value (no widget when nothing shows).
    static void addValueColumns()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shownIn");
        QTest::addColumn<QString>("shownProperty");
        QTest::addColumn<QVariant>("shownValue");
    }

    struct ValueRow {
        QString control;
        QString value;
        QString shownIn;
        QString shownProperty;
        QVariant shownValue;
    };
    static ValueRow fetchValueRow()
    {
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(QString, shownIn);
        QFETCH(QString, shownProperty);
        QFETCH(QVariant, shownValue);
        return { control, value, shownIn, shownProperty, shownValue };
    }

    QVariant propertyOf(const QString& widgetName, const QString& property) const
    {
        QWidget* shown = m_window->findChild<QWidget*>(widgetName);
        return shown ? shown->property(property.toLatin1().constData()) : QVariant();
    }

    // How many values the plug-in's back-end collection has received.
    int receivedCount() { return backEndCollection()->property("receivedValues").toList().size(); }

private slots:
    void initTestCase() { setUpWindow(); }
    void cleanupTestCase() { tearDownWindow(); }

    // The control pages show the stored value and configuration.
    void controlPagesShowValue_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("widgetName");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("label with format") << "label"
                                           << "labelControl"
                                           << "text" << QVariant("Level 7");
        QTest::newRow("label format edit") << "label"
                                           << "formatStringEdit"
                                           << "text" << QVariant("Level %1");
        QTest::newRow("edit") << "edit"
                              << "editControl"
                              << "text" << QVariant("text");
        QTest::newRow("toggle off") << "toggle"
                                    << "toggleControl"
                                    << "checked" << QVariant(false);
        QTest::newRow("range position") << "range"
                                        << "rangeControl"
                                        << "value" << QVariant(50);
        QTest::newRow("range maximum") << "range"
                                       << "rangeControl"
                                       << "maximum" << QVariant(200);
        QTest::newRow("range step box") << "range"
                                        << "stepConfig"
                                        << "value" << QVariant(5);
        QTest::newRow("range label") << "range"
                                     << "rangeLabel"
                                     << "text" << QVariant("Value: 50");
        QTest::newRow("url") << "url"
                             << "urlEdit"
                             << "text" << QVariant("http://127.0.0.1/");
        QTest::newRow("list choice") << "list"
                                     << "keyValueCombo"
                                     << "currentText" << QVariant("Low");
    }

    void controlPagesShowValue()
    {
        QFETCH(QString, control);
        QFETCH(QString, widgetName);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);

        QVERIFY(m_window->selectObject(controlId(control), DMObject::CONTROL));
        QWidget* shown = m_window->findChild<QWidget*>(widgetName);
        QVERIFY(shown);
        QCOMPARE(shown->property(property.toLatin1().constData()), expected);
    }

    // Every control kind's page sends a value that reaches the plug-in's back-end collection; the
    // echoed value comes back to both front ends and into the page.
    void controlPagesSendValue_data()
    {
        addValueColumns();

        CCFValue ccf;
        ccf.setOddCCF(QStringLiteral("0000 006D 0001 0000 0010 0020"));
        ccf.setRepeats(2);

        QTest::newRow("label") << "label"
                               << "abc"
                               << "labelControl"
                               << "text" << QVariant("Level abc");
        QTest::newRow("edit") << "edit"
                              << "hello"
                              << "editControl"
                              << "text" << QVariant("hello");
        QTest::newRow("toggle") << "toggle"
                                << "1"
                                << "toggleControl"
                                << "checked" << QVariant(true);
        QTest::newRow("button") << "button"
                                << "1" << QString() << QString() << QVariant();
        QTest::newRow("range") << "range"
                               << "120"
                               << "rangeLabel"
                               << "text" << QVariant("Value: 120");
        QTest::newRow("url") << "url"
                             << "http://127.0.0.1/next"
                             << "urlEdit"
                             << "text" << QVariant("http://127.0.0.1/next");
        QTest::newRow("ccf") << "ccf" << ccf.serialize() << "ccfRepeats"
                             << "value" << QVariant(2);
        QTest::newRow("list") << "list"
                              << "h"
                              << "keyValueCombo"
                              << "currentText" << QVariant("High");
    }

    void controlPagesSendValue()
    {
        const auto [control, value, shownIn, shownProperty, shownValue] = fetchValueRow();

        const quint64 id = controlId(control);
        QVERIFY(m_window->selectObject(id, DMObject::CONTROL));
        if (control == QLatin1String("label")) {
            widget<QLineEdit>("labelControlEdit")->setText(value);
            widget<QPushButton>("labelControlSubmit")->click();
        } else if (control == QLatin1String("edit")) {
            widget<QLineEdit>("editControl")->setText(value);
            widget<QPushButton>("editControlSubmit")->click();
        } else if (control == QLatin1String("toggle")) {
            widget<QPushButton>("toggleControl")->click();
        } else if (control == QLatin1String("button")) {
            widget<QPushButton>("buttonControl")->click();
        } else if (control == QLatin1String("range")) {
            // Without tracking a drag reports its position once, when the slider is released.
            QSlider* slider = widget<QSlider>("rangeControl");
            slider->setSliderDown(true);
            slider->setSliderPosition(80);
            slider->setSliderPosition(value.toInt());
            QCOMPARE(widget<QLabel>("rangeLabel")->text(), QStringLiteral("Value: %1").arg(value));
            QVERIFY(!receivedByPlugin(id, QStringLiteral("80")));
            slider->setSliderDown(false);
        } else if (control == QLatin1String("url")) {
            widget<QLineEdit>("urlEdit")->setText(value);
            widget<QPushButton>("urlEditSubmit")->click();
        } else if (control == QLatin1String("ccf")) {
            widget<QLineEdit>("oddCCF")->setText(QStringLiteral("0000 006D 0001 0000 0010 0020"));
            widget<QLineEdit>("evenCCF")->clear();
            widget<QSpinBox>("ccfRepeats")->setValue(2);
            widget<QPushButton>("ccfSubmit")->click();
        } else if (control == QLatin1String("list")) {
            widget<QComboBox>("keyValueCombo")->setCurrentIndex(1);
        }
        QTRY_VERIFY(receivedByPlugin(id, value));
        QTRY_COMPARE(m_observed->findControl(id)->value(), value);
        QTRY_COMPARE(m_window->model()->findControl(id)->value(), value);
        if (!shownIn.isEmpty())
            QTRY_COMPARE(propertyOf(shownIn, shownProperty), shownValue);
    }

    // A value the plug-in reports from its hardware shows in the page of the selected control.
    void hardwareValueShows_data()
    {
        addValueColumns();

        QTest::newRow("label") << "label"
                               << "99"
                               << "labelControl"
                               << "text" << QVariant("Level 99");
        QTest::newRow("toggle") << "toggle"
                                << "0"
                                << "toggleControl"
                                << "checked" << QVariant(false);
        QTest::newRow("toggle on") << "toggle"
                                   << "3"
                                   << "toggleControl"
                                   << "checked" << QVariant(true);
        QTest::newRow("toggle not a number") << "toggle"
                                             << "on"
                                             << "toggleControl"
                                             << "checked" << QVariant(false);
        QTest::newRow("range fraction") << "range"
                                        << "12.9"
                                        << "rangeControl"
                                        << "value" << QVariant(12);
        QTest::newRow("range above maximum") << "range"
                                             << "500"
                                             << "rangeLabel"
                                             << "text" << QVariant("Value: 200");
        QTest::newRow("edit") << "edit"
                              << "from hardware"
                              << "editControl"
                              << "text" << QVariant("from hardware");
    }

    void hardwareValueShows()
    {
        const auto [control, value, shownIn, shownProperty, shownValue] = fetchValueRow();

        const quint64 id = controlId(control);
        QVERIFY(m_window->selectObject(id, DMObject::CONTROL));
        const int before = receivedCount();
        backEndCollection()->findControl(id)->setHardwareValue(value);
        QTRY_COMPARE(propertyOf(shownIn, shownProperty), shownValue);
        // Showing a value never sends one.
        QCOMPARE(receivedCount(), before);
    }

    // The voice settings of a control are stored in its display configuration; a later range
    // change keeps them.
    void voiceSettingsStored()
    {
        const quint64 id = controlId(QStringLiteral("range"));
        QVERIFY(m_window->selectObject(id, DMObject::CONTROL));
        QVERIFY(action("voiceSettings")->isEnabled());
        whenShown<VoiceSettings>([](VoiceSettings* dialog) {
            dialog->voiceCommandEdit()->setText(QStringLiteral("dim the lights"));
            dialog->voiceEnabledBox()->setChecked(true);
            dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
        });
        action("voiceSettings")->trigger();
        auto storedConfig = [this, id]() {
            return std::unique_ptr<ControlDConfig>(m_observed->findControl(id)->dConfigFactory());
        };
        QTRY_COMPARE(storedConfig()->voiceCommand(), QStringLiteral("dim the lights"));
        QVERIFY(storedConfig()->hasVoiceSupport());

        widget<QSpinBox>("maxConfig")->setValue(300);
        widget<QPushButton>("rangeSubmit")->click();
        QTRY_COMPARE(dynamic_cast<RangeControlDConfig*>(storedConfig().get())->maximum(), 300);
        QCOMPARE(storedConfig()->voiceCommand(), QStringLiteral("dim the lights"));
        QCOMPARE(widget<QSlider>("rangeControl")->maximum(), 300);
    }

    // The list page: the table survives a redisplay while the choices match the configuration;
    // applying stores one pair per row and rebuilds the choices; moves at the ends do nothing.
    void listPageEditing()
    {
        const quint64 id = controlId(QStringLiteral("list"));
        QVERIFY(m_window->selectObject(id, DMObject::CONTROL));
        QTableWidget* table = widget<QTableWidget>("keyValueTable");
        QComboBox* combo = widget<QComboBox>("keyValueCombo");
        QCOMPARE(table->rowCount(), 2);
        table->item(0, 0)->setText(QStringLiteral("typed"));
        QVERIFY(m_window->selectObject(m_componentId, DMObject::COMPONENT));
        QVERIFY(m_window->selectObject(id, DMObject::CONTROL));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("typed"));

        table->setCurrentCell(0, 0);
        widget<QToolButton>("moveKeyValueUp")->click();
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("typed"));
        widget<QToolButton>("moveKeyValueDown")->click();
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("typed"));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("l"));
        QCOMPARE(table->currentRow(), 1);
        widget<QToolButton>("moveKeyValueDown")->click();
        QCOMPARE(table->currentRow(), 1);

        widget<QToolButton>("addKeyValue")->click();
        QCOMPARE(table->rowCount(), 3);
        table->setItem(2, 0, new QTableWidgetItem(QStringLiteral("Off")));
        const int before = receivedCount();
        widget<QToolButton>("keyValueApply")->click();
        auto stored = [this, id]() {
            std::unique_ptr<ControlDConfig> config(m_observed->findControl(id)->dConfigFactory());
            QStringList pairs;
            if (auto* list = dynamic_cast<ListDConfig*>(config.get())) {
                for (const ListKeyValueDConfig& pair : list->values())
                    pairs << pair.key() + QLatin1Char('=') + pair.value();
            }
            return pairs;
        };
        QTRY_COMPARE(stored(), QStringList({ "High=h", "typed=l", "Off=" }));
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentText(), QStringLiteral("High"));
        // Rebuilding the choices sends nothing.
        QCOMPARE(receivedCount(), before);

        answerQuestion(QMessageBox::Yes);
        table->setCurrentCell(2, 0);
        widget<QToolButton>("removeKeyValue")->click();
        QCOMPARE(table->rowCount(), 2);
    }

    // Showing a range control whose range excludes the slider's leftover value clamps the slider
    // but sends nothing to the control.
    void showingARangeSendsNoValue()
    {
        const quint64 range = controlId(QStringLiteral("range"));
        QVERIFY(m_window->selectObject(range, DMObject::CONTROL));
        QSlider* slider = widget<QSlider>("rangeControl");
        {
            const QSignalBlocker blocker(slider);
            slider->setMaximum(slider->maximum() + 1000);
            slider->setValue(slider->maximum());
        }
        QVERIFY(m_window->selectObject(m_componentId, DMObject::COMPONENT));
        QSignalSpy sent(&m_client->core->deviceManagerCommands(), &DeviceManagerCommands::outgoing);
        QVERIFY(m_window->selectObject(range, DMObject::CONTROL));
        QVERIFY(slider->value() <= slider->maximum());
        QCOMPARE(sent.count(), 0);
    }

    // Changing the format string stores it and shows the value with it; changing the range sends
    // no value.
    void configurationWrites()
    {
        const quint64 label = controlId(QStringLiteral("label"));
        QVERIFY(m_window->selectObject(label, DMObject::CONTROL));
        widget<QLineEdit>("formatStringEdit")->setText(QStringLiteral("[%1]"));
        widget<QPushButton>("labelDConfigSubmit")->click();
        const QString value = m_window->model()->findControl(label)->value();
        QCOMPARE(widget<QLabel>("labelControl")->text(), QStringLiteral("[%1]").arg(value));
        QTRY_VERIFY(m_observed->findControl(label)->dconfig().contains(QStringLiteral("[%1]")));

        const quint64 range = controlId(QStringLiteral("range"));
        QVERIFY(m_window->selectObject(range, DMObject::CONTROL));
        const int before = receivedCount();
        widget<QSpinBox>("minConfig")->setValue(150);
        widget<QPushButton>("rangeSubmit")->click();
        QCOMPARE(widget<QSlider>("rangeControl")->minimum(), 150);
        QTRY_VERIFY(m_observed->findControl(range)->dconfig().contains(QStringLiteral("150")));
        QCOMPARE(receivedCount(), before);
        widget<QSpinBox>("minConfig")->setValue(0);
        widget<QPushButton>("rangeSubmit")->click();
    }
};

QTEST_MAIN(tst_ControlEditors)
#include "tst_controleditors.moc"
