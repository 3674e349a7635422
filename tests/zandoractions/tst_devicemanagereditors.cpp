// The device-manager action and condition editors in a front end connected to a real back end
// whose test plug-in publishes one control of each kind: what each page shows and writes.

#include "frontendfixture.h"
#include "pluginlibrary.h"

#include "commonui/devicemanagerpickerwidget.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/devicemanagerstorage.h"
#include "shared/engine.h"
#include "shared/pluginmanager.h"
#include "zandor/izandor6private.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"
#include "zandor/izandorplugin6.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

using namespace Nortavex;

class TstDeviceManagerEditors : public QObject
{
    Q_OBJECT

private:
    FrontEndFixture m_fixture;
    std::unique_ptr<FrontEndFixture::Client> m_client;
    QSharedPointer<IZandorDevice> m_actions;

    DeviceManagerStorage* storage()
    {
        auto* p = static_cast<IZandor6Private*>(
            m_fixture.backend().engine()->queryInterface(IZandor6Private::interfaceId, nullptr));
        DeviceManagerStorage* s = p->deviceManagerStorage();
        p->deref();
        return s;
    }

    quint64 controlId(const QString& name)
    {
        QList<quint64> ids;
        storage()->getControlIdsByPath(QStringLiteral("///Test device///") + name, ids);
        return ids.value(0);
    }

    QWidget* open(int subType, BaseNodePtr node, QWidget* parent)
    {
        for (const auto& action : m_actions->actions())
            if (action->actionSubType() == subType)
                return action->createUI(parent, node);
        return nullptr;
    }

    static CommandNodePtr command(const QString& target = QString(), const QString& operation = QString(),
        const QString& value = QString(), const QString& delay = QString())
    {
        auto node = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
        node->action()->setiValue1(target);
        node->action()->setiValue2(operation);
        node->action()->setsValue1(value);
        node->action()->setiValue3(delay);
        return node;
    }

    template <class T> static T* child(QWidget* editor, const char* name)
    {
        return editor->findChild<T*>(QString::fromLatin1(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        m_client = m_fixture.makeClient();
        QVERIFY(m_fixture.connectClient(*m_client));
        auto device
            = m_fixture.backend().engine()->pluginManager()->device(FrontEndFixture::testDeviceId, true);
        QVERIFY(device);
        bool published = false;
        QVERIFY(QMetaObject::invokeMethod(device.data(), "publishComponent", Qt::DirectConnection,
            Q_RETURN_ARG(bool, published), Q_ARG(QString, QStringLiteral("Lab"))));
        QVERIFY(published);
        QTRY_VERIFY(controlId(QStringLiteral("list")) != 0);
        QString error;
        IZandorPlugin6* plugin = ZandorTest::PluginLibrary::load(
            QStringLiteral(ZANDOR_PLUGIN_DIR) + QStringLiteral("/libzandoractions.so"), &error);
        QVERIFY2(plugin, qPrintable(error));
        m_actions = plugin->devices(m_client->core.get()).first();
        QVERIFY(m_actions->init(m_client->core.get()));
    }

    void cleanupTestCase()
    {
        if (m_actions)
            m_actions->deinit();
        m_actions.reset();
        m_client.reset();
        m_fixture.stop();
    }

    void actionPages_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("delay");
        QTest::newRow("edit") << "edit" << 1 << true;
        QTest::newRow("toggle") << "toggle" << 2 << true;
        QTest::newRow("button") << "button" << 0 << false;
        QTest::newRow("range") << "range" << 3 << true;
        QTest::newRow("url") << "url" << 1 << true;
        QTest::newRow("ccf") << "ccf" << 4 << false;
        QTest::newRow("list") << "list" << 5 << true;
    }

    void actionPages()
    {
        QFETCH(QString, control);
        QFETCH(int, page);
        QFETCH(bool, delay);
        auto node = command(
            QString::number(controlId(control)), QStringLiteral("1"), QString(), QStringLiteral("0"));
        QWidget parent;
        QWidget* editor = open(52, node, &parent);
        QVERIFY(editor);
        auto* pages = child<QStackedWidget>(editor, "stackedWidget");
        QTRY_VERIFY(pages->isEnabled());
        QCOMPARE(pages->currentIndex(), page);
        QCOMPARE(child<QDoubleSpinBox>(editor, "doubleSpinBox")->isEnabled(), delay);
        QVERIFY(child<QRadioButton>(editor, "radioStoreById")->isChecked());
        QCOMPARE(node->action()->iValue1(), QString::number(controlId(control)));
    }

    void actionWrites()
    {
        // On/off: Off and Toggle.
        auto toggle = command(QString::number(controlId(QStringLiteral("toggle"))), QStringLiteral("1"),
            QStringLiteral("100"), QStringLiteral("0"));
        QWidget parent;
        QWidget* editor = open(52, toggle, &parent);
        QTRY_VERIFY(child<QStackedWidget>(editor, "stackedWidget")->isEnabled());
        QVERIFY(child<QRadioButton>(editor, "radioButton")->isChecked());
        child<QRadioButton>(editor, "radioButton_2")->click();
        QCOMPARE(toggle->action()->iValue2(), QStringLiteral("1"));
        QCOMPARE(toggle->action()->sValue1(), QStringLiteral("0"));
        child<QRadioButton>(editor, "radioButton_3")->click();
        QCOMPARE(toggle->action()->iValue2(), QStringLiteral("2"));
        QCOMPARE(toggle->action()->sValue1(), QStringLiteral("0"));
        auto* delay = child<QDoubleSpinBox>(editor, "doubleSpinBox");
        delay->setValue(1.5);
        QCOMPARE(toggle->action()->iValue3(), QStringLiteral("1500"));
        delay->setValue(2.01);
        QCOMPARE(toggle->action()->iValue3(), QStringLiteral("2009"));

        // Range: limits from the control, Up with 10.
        auto range = command(QString::number(controlId(QStringLiteral("range"))), QString(),
            QStringLiteral("0"), QStringLiteral("2009"));
        QWidget* rangeEditor = open(52, range, &parent);
        QTRY_VERIFY(child<QStackedWidget>(rangeEditor, "stackedWidget")->isEnabled());
        QCOMPARE(child<QDoubleSpinBox>(rangeEditor, "doubleSpinBox")->value(), 2.01);
        auto* spin = child<QSpinBox>(rangeEditor, "spinBox");
        QCOMPARE(spin->maximum(), 200);
        child<QRadioButton>(rangeEditor, "radioButton_5")->click();
        spin->setValue(10);
        QCOMPARE(range->action()->iValue2(), QStringLiteral("3"));
        QCOMPARE(range->action()->sValue1(), QStringLiteral("10"));

        // List: a stored value in no entry shows the first; choosing writes the entry's value.
        auto list = command(QString::number(controlId(QStringLiteral("list"))), QStringLiteral("1"),
            QStringLiteral("h"), QStringLiteral("0"));
        QWidget* listEditor = open(52, list, &parent);
        QTRY_VERIFY(child<QStackedWidget>(listEditor, "stackedWidget")->isEnabled());
        auto* combo = child<QComboBox>(listEditor, "comboBox");
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentText(), QStringLiteral("High"));
        combo->setCurrentIndex(0);
        QCOMPARE(list->action()->sValue1(), QStringLiteral("l"));

        // Push button: always 1, "1", no delay.
        auto button = command(QString::number(controlId(QStringLiteral("button"))), QString(), QString(),
            QStringLiteral("500"));
        QWidget* buttonEditor = open(52, button, &parent);
        QTRY_COMPARE(button->action()->iValue2(), QStringLiteral("1"));
        QCOMPARE(button->action()->sValue1(), QStringLiteral("1"));
        QCOMPARE(button->action()->iValue3(), QStringLiteral("0"));
        QVERIFY(!child<QDoubleSpinBox>(buttonEditor, "doubleSpinBox")->isEnabled());
    }

    void actionByPath()
    {
        auto node = command(QStringLiteral("///Test device///toggle"), QStringLiteral("2"),
            QStringLiteral("0"), QStringLiteral("0"));
        QWidget parent;
        QWidget* editor = open(52, node, &parent);
        QTRY_VERIFY(child<QRadioButton>(editor, "radioStoreByPath")->isChecked());
        QCOMPARE(node->action()->iValue1(), QStringLiteral("///Test device///toggle"));
        QVERIFY(child<QRadioButton>(editor, "radioButton_3")->isChecked());
        child<QRadioButton>(editor, "radioStoreById")->click();
        QCOMPARE(node->action()->iValue1(), QString::number(controlId(QStringLiteral("toggle"))));
    }

    // A new node: the first pick is stored by path and ends up as "On".
    void actionFirstPick()
    {
        auto node = command();
        QWidget parent;
        QWidget* editor = open(52, node, &parent);
        auto* picker = child<DeviceManagerPickerWidget>(editor, "dmSelector");
        QVERIFY(picker);
        QTRY_VERIFY(picker->model()->isLoaded());
        QVERIFY(!child<QStackedWidget>(editor, "stackedWidget")->isEnabled());
        // Picking a device writes nothing.
        Control* toggle = picker->model()->findControl(controlId(QStringLiteral("toggle")));
        QVERIFY(toggle && toggle->device());
        picker->setCurrentItem(DMObject::DEVICE, toggle->device()->id());
        QVERIFY(!child<QStackedWidget>(editor, "stackedWidget")->isEnabled());
        QVERIFY(node->action()->iValue1().isEmpty());
        picker->setCurrentItem(DMObject::CONTROL, toggle->id());
        QCOMPARE(node->action()->iValue1(), QStringLiteral("///Test device///toggle"));
        QCOMPARE(node->action()->iValue2(), QStringLiteral("1"));
        QCOMPARE(node->action()->sValue1(), QStringLiteral("100"));
        QVERIFY(child<QRadioButton>(editor, "radioStoreByPath")->isChecked());
        QVERIFY(child<QRadioButton>(editor, "radioButton")->isChecked());
    }

    // A level (range) control: a new node starts on Set, which it stores with the first pick, and
    // a stored node that names no command shows Set too, so OK never keeps a command that cannot
    // run.
    void actionRangeStartsOnSet_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("pick");
        QTest::newRow("new node, first pick") << QString() << true;
        QTest::newRow("stored without a command") << QString() << false;
        QTest::newRow("stored with command 0") << QStringLiteral("0") << false;
    }

    void actionRangeStartsOnSet()
    {
        QFETCH(QString, operation);
        QFETCH(bool, pick);
        const quint64 range = controlId(QStringLiteral("range"));
        auto node = pick ? command() : command(QString::number(range), operation, QStringLiteral("40"));
        QWidget parent;
        QWidget* editor = open(52, node, &parent);
        auto* picker = child<DeviceManagerPickerWidget>(editor, "dmSelector");
        QTRY_VERIFY(picker->model()->isLoaded());
        if (pick)
            picker->setCurrentItem(DMObject::CONTROL, range);
        QTRY_VERIFY(child<QStackedWidget>(editor, "stackedWidget")->isEnabled());
        QCOMPARE(child<QStackedWidget>(editor, "stackedWidget")->currentIndex(), 3);
        QVERIFY(child<QRadioButton>(editor, "radioButton_4")->isChecked());
        QVERIFY(!child<QRadioButton>(editor, "radioButton_5")->isChecked());
        QVERIFY(!child<QRadioButton>(editor, "radioButton_6")->isChecked());
        if (pick)
            QCOMPARE(node->action()->iValue2(), QStringLiteral("1"));
        // Any change stores Set with the value shown.
        child<QSpinBox>(editor, "spinBox")->setValue(30);
        QCOMPARE(node->action()->iValue2(), QStringLiteral("1"));
        QCOMPARE(node->action()->sValue1(), QStringLiteral("30"));
    }

    void conditionFirstPick()
    {
        auto node = BaseNode::create(BaseNode::ConditionalNodeType).staticCast<ConditionalNode>();
        QWidget parent;
        QWidget* editor = open(54, node, &parent);
        QVERIFY(editor);
        auto* picker = child<DeviceManagerPickerWidget>(editor, "dmSelector");
        QTRY_VERIFY(picker->model()->isLoaded());
        QVERIFY(child<QGroupBox>(editor, "groupBox_2")->isHidden());
        QVERIFY(child<QStackedWidget>(editor, "stackedWidget")->isHidden());
        // CCF codes are not offered: asking for one selects nothing.
        picker->setCurrentItem(DMObject::CONTROL, controlId(QStringLiteral("ccf")));
        QVERIFY(node->action()->iValue1().isEmpty());
        picker->setCurrentItem(DMObject::CONTROL, controlId(QStringLiteral("toggle")));
        QCOMPARE(node->action()->iValue1(), QStringLiteral("///Test device///toggle"));
        QCOMPARE(node->action()->iValue3(), QStringLiteral("2"));
        QCOMPARE(node->action()->sValue1(), QStringLiteral("0"));
        QCOMPARE(node->action()->iValue2(), QStringLiteral("0"));
        QVERIFY(child<QCheckBox>(editor, "statusOkCheckbox")->isChecked());
        QVERIFY(child<QRadioButton>(editor, "stringAnythingRadio")->isChecked());
        QCOMPARE(child<QStackedWidget>(editor, "stackedWidget")->currentIndex(), 0);
        // The first write stored the numeric page's "0", which the text page now shows.
        QCOMPARE(child<QLineEdit>(editor, "stringValue")->text(), QStringLiteral("0"));
        child<QLineEdit>(editor, "stringValue")->clear();
        QTest::keyClicks(child<QLineEdit>(editor, "stringValue"), QStringLiteral("on"));
        QCOMPARE(node->action()->iValue2(), QStringLiteral("10"));
        child<QRadioButton>(editor, "stringMatchesRadio")->click();
        QCOMPARE(node->action()->iValue2(), QStringLiteral("1"));
        QCOMPARE(node->action()->sValue1(), QStringLiteral("on"));
        // Unticking every state stores "OK" only.
        child<QCheckBox>(editor, "statusOkCheckbox")->click();
        QCOMPARE(node->action()->iValue3(), QStringLiteral("2"));
    }

    void conditionNumbers()
    {
        auto node = BaseNode::create(BaseNode::ConditionalNodeType).staticCast<ConditionalNode>();
        node->action()->setiValue1(QString::number(controlId(QStringLiteral("range"))));
        node->action()->setiValue2(QStringLiteral("3"));
        node->action()->setiValue3(QStringLiteral("5"));
        node->action()->setsValue1(QStringLiteral("5000"));
        QWidget parent;
        QWidget* editor = open(54, node, &parent);
        QTRY_VERIFY(!child<QStackedWidget>(editor, "stackedWidget")->isHidden());
        QCOMPARE(child<QStackedWidget>(editor, "stackedWidget")->currentIndex(), 1);
        QVERIFY(child<QRadioButton>(editor, "intMatchesRadio")->isChecked());
        QVERIFY(child<QCheckBox>(editor, "statusUnknownCheckbox")->isChecked());
        QVERIFY(child<QCheckBox>(editor, "statusErrorCheckbox")->isChecked());
        QVERIFY(!child<QCheckBox>(editor, "statusOkCheckbox")->isChecked());
        QCOMPARE(child<QSpinBox>(editor, "intValue")->value(), 1000);
        // Opening wrote nothing.
        QCOMPARE(node->action()->sValue1(), QStringLiteral("5000"));
        child<QRadioButton>(editor, "intLargerRadio")->click();
        QCOMPARE(node->action()->iValue2(), QStringLiteral("5"));
        QCOMPARE(node->action()->sValue1(), QStringLiteral("1000"));
        child<QSpinBox>(editor, "intValue")->setValue(50);
        QCOMPARE(node->action()->sValue1(), QStringLiteral("50"));
        QCOMPARE(node->action()->iValue1(), QString::number(controlId(QStringLiteral("range"))));
    }
};

QTEST_MAIN(TstDeviceManagerEditors)
#include "tst_devicemanagereditors.moc"
