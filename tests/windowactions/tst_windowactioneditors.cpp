// The editors of the window actions, the wait, the window condition, shell execute and
// send-message, offscreen: which fields show, what they load and what they store.

#include "testhost.h"

#include "commonui/targetdialog.h"
#include "enginefixture.h"
#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

class TstWindowActionEditors : public QObject
{
    Q_OBJECT

    ZandorTest::TestHost* m_host = nullptr;

    QSharedPointer<IZandorAction> action(quint64 device, int subType)
    {
        for (const auto& a : m_host->frontEnd()->device(device)->actions())
            if (a->actionSubType() == subType)
                return a;
        return {};
    }
    static QString shown(QWidget* editor)
    {
        QStringList names;
        for (const char* name : { "label", "spinBox", "label_2", "spinBox_2", "screenLabel", "screenSpin",
                 "label_3", "lineEdit", "pushButton" }) {
            auto* w = editor->findChild<QWidget*>(QLatin1String(name));
            if (w && !w->isHidden())
                names << QLatin1String(name);
        }
        return names.join(QLatin1Char(' '));
    }

private slots:
    void init()
    {
        m_host = new ZandorTest::TestHost;
        QVERIFY(m_host->loadPlugin(QStringLiteral(ZANDOR_PLUGIN_DIR "/libwindowactions.so")));
    }
    void cleanup()
    {
        delete m_host;
        m_host = nullptr;
    }

    void valuesForm_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("firstLabel");
        QTest::newRow("set position") << 10 << "label spinBox label_2 spinBox_2"
                                      << "X";
        QTest::newRow("move") << 11 << "label spinBox label_2 spinBox_2 pushButton"
                              << "X";
        QTest::newRow("move relative") << 15 << "label spinBox label_2 spinBox_2 pushButton"
                                       << "X";
        QTest::newRow("mouse relative") << 17 << "label spinBox label_2 spinBox_2 pushButton"
                                        << "X";
        QTest::newRow("resize") << 12 << "label spinBox label_2 spinBox_2 pushButton"
                                << "Width";
        QTest::newRow("center and resize") << 13 << "label spinBox label_2 spinBox_2 pushButton"
                                           << "Width";
        QTest::newRow("get caption") << 16 << "label_3 lineEdit pushButton"
                                     << "Width";
        QTest::newRow("wait") << 18 << "label spinBox pushButton"
                              << "Timeout [ms]";
    }

    void valuesForm()
    {
        QFETCH(int, subType);
        QFETCH(QString, fields);
        QFETCH(QString, firstLabel);
        auto node = addCommand(makeFile(), 2, 1, subType);
        node->action()->setiValue1(QStringLiteral("20000"));
        node->action()->setiValue2(QStringLiteral("y"));
        node->action()->setiValue3(QStringLiteral("7"));
        node->action()->setsValue1(QStringLiteral("var"));
        QWidget parent;
        QWidget* editor = action(1, subType)->createUI(&parent, node);
        QVERIFY(editor);
        QCOMPARE(shown(editor), fields);
        QCOMPARE(editor->findChild<QLabel*>(QStringLiteral("label"))->text(), firstLabel);
        // Loading writes nothing back.
        QCOMPARE(node->action()->iValue1(), QStringLiteral("20000"));
        auto* spin = editor->findChild<QSpinBox*>(QStringLiteral("spinBox"));
        QCOMPARE(spin->minimum(), 0);
        QCOMPARE(spin->maximum(), 10000);
        // Shown, a change stores the visible fields only; the screen field never changes.
        parent.show();
        spin->setValue(spin->value() == 5 ? 6 : 5);
        auto* variable = editor->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        variable->setText(QStringLiteral("other"));
        QCOMPARE(node->action()->iValue3(), QStringLiteral("7"));
        QCOMPARE(node->action()->iValue1(),
            spin->isHidden() ? QStringLiteral("20000") : QString::number(spin->value()));
        QCOMPARE(node->action()->sValue1(),
            variable->isHidden() ? QStringLiteral("var") : QStringLiteral("other"));
    }

    void targetFrames()
    {
        for (int subType : { 1, 2, 3, 4, 5, 6, 8, 9, 14 }) {
            auto node = addCommand(makeFile(), 2, 1, subType);
            QWidget parent;
            QWidget* editor = action(1, subType)->createUI(&parent, node);
            QVERIFY(editor);
            QCOMPARE(QLatin1String(editor->metaObject()->className()), QLatin1String("ActionClickedDlg"));
            auto* dialog = editor->findChild<TargetDialog*>();
            QVERIFY(dialog);
            editor->findChild<QPushButton*>(QStringLiteral("pushButton_2"))->click();
            QVERIFY(dialog->isVisible());
            // The dialog edits the node's target in place.
            dialog->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("Title"));
            dialog->findChild<QCheckBox*>(QStringLiteral("nameMatch"))->setChecked(true);
            QCOMPARE(node->target()->name(), QStringLiteral("Title"));
            QCOMPARE(node->target()->matchBy(), 0x1);
            QSignalSpy done(dialog, &TargetDialog::dialogDone);
            dialog->accept();
            QCOMPARE(done.size(), 1);
            QCOMPARE(done.first().first().toBool(), true);
        }
        // Not a command node: no editor.
        QVERIFY(!action(1, 1)->createUI(nullptr, BaseNode::create(BaseNode::ConditionalNodeType)));
        QVERIFY(!action(1, 18)->createUI(nullptr, BaseNodePtr()));
    }

    void conditionEditor_data()
    {
        QTest::addColumn<QString>("test");
        QTest::addColumn<QString>("invert");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("inverted");
        QTest::newRow("exists") << "1"
                                << "0"
                                << "radioButton" << false;
        QTest::newRow("foreground, TRUE") << "2"
                                          << "TRUE"
                                          << "radioButton_2" << true;
        QTest::newRow("unknown, 3") << "7"
                                    << "3"
                                    << "" << true;
    }

    void conditionEditor()
    {
        QFETCH(QString, test);
        QFETCH(QString, invert);
        QFETCH(QString, selected);
        QFETCH(bool, inverted);
        auto node = BaseNode::create(BaseNode::ConditionalNodeType).staticCast<ConditionalNode>();
        node->action()->setiValue1(test);
        node->action()->setbValue1(invert);
        QWidget parent;
        QWidget* editor = action(193, 1)->createUI(&parent, node);
        QVERIFY(editor);
        auto* exists = editor->findChild<QRadioButton*>(QStringLiteral("radioButton"));
        auto* foreground = editor->findChild<QRadioButton*>(QStringLiteral("radioButton_2"));
        QCOMPARE(exists->isChecked(), selected == QLatin1String("radioButton"));
        QCOMPARE(foreground->isChecked(), selected == QLatin1String("radioButton_2"));
        QCOMPARE(editor->findChild<QCheckBox*>()->isChecked(), inverted);
        QCOMPARE(node->action()->iValue1(), test);
        editor->findChild<QCheckBox*>()->toggle();
        QCOMPARE(node->action()->iValue1(),
            selected == QLatin1String("radioButton_2") ? QStringLiteral("2") : QStringLiteral("1"));
        QCOMPARE(node->action()->bValue1(), inverted ? QStringLiteral("0") : QStringLiteral("1"));
        QVERIFY(!action(193, 1)->createUI(nullptr, addCommand(makeFile(), 2, 193, 1)));
    }

    void shellExecuteEditor()
    {
        auto node = addCommand(makeFile(), 2, 1, 255);
        QWidget parent;
        QWidget* editor = action(1, 255)->createUI(&parent, node);
        QVERIFY(editor);
        auto* flags = editor->findChild<QComboBox*>(QStringLiteral("flagsCombo"));
        auto* verbs = editor->findChild<QComboBox*>(QStringLiteral("verbCombo"));
        QCOMPARE(flags->count(), 12);
        QCOMPARE(flags->currentText(), QStringLiteral("SHOWNORMAL"));
        QCOMPARE(verbs->currentText(), QStringLiteral("open"));
        QVERIFY(node->action()->iValue3().isEmpty());
        editor->findChild<QLineEdit*>(QStringLiteral("fileEdit"))->setText(QStringLiteral("/usr/bin/tool"));
        verbs->setCurrentText(QStringLiteral("print"));
        flags->setCurrentIndex(3);
        QCOMPARE(node->action()->sValue1(), QStringLiteral("/usr/bin/tool"));
        QCOMPARE(node->action()->iValue3(), QStringLiteral("print"));
        QCOMPARE(node->action()->iValue2(), QStringLiteral("3"));
    }

    void sendMessageEditor_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("legacy") << 1 << "16\t1\t2"
                                << "16,1,2";
        QTest::newRow("legacy, two parts") << 1 << "16\t1"
                                           << ",,";
        QTest::newRow("current") << 2 << ""
                                 << "a,b,c";
    }

    void sendMessageEditor()
    {
        QFETCH(int, mode);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        auto node = addCommand(makeFile(), 2, 112, mode);
        node->action()->setsValue1(stored);
        node->action()->setiValue1(QStringLiteral("a"));
        node->action()->setiValue2(QStringLiteral("b"));
        node->action()->setiValue3(QStringLiteral("c"));
        node->action()->setbValue2(QStringLiteral("TRUE"));
        QWidget parent;
        QWidget* editor = action(112, mode)->createUI(&parent, node);
        QVERIFY(editor);
        QStringList texts;
        for (int i = 1; i <= 3; ++i)
            texts << editor->findChild<QLineEdit*>(QStringLiteral("lineEdit_%1").arg(i))->text();
        QCOMPARE(texts.join(QLatin1Char(',')), shown);
        QVERIFY(editor->findChild<QCheckBox*>()->isChecked());
        editor->findChild<QLineEdit*>(QStringLiteral("lineEdit_1"))->setText(QStringLiteral("{{n}}"));
        QCOMPARE(node->action()->bValue2(), QStringLiteral("1"));
        if (mode == 1)
            QCOMPARE(node->action()->sValue1().split(QLatin1Char('\t')).first(), QStringLiteral("{{n}}"));
        else
            QCOMPARE(node->action()->iValue1(), QStringLiteral("{{n}}"));
    }
};

QTEST_MAIN(TstWindowActionEditors)
#include "tst_windowactioneditors.moc"
