// The timer editor offscreen: loading, storing, the Stop command's single row, the refusal of an
// empty id, and the id list that travels from the back end's table to the editor.

#include "testhost.h"

#include "commonui/nodepickerframe.h"
#include "enginefixture.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "zandor/iactioneditornotifications.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{
constexpr quint64 TimerId = 122;

QString timerPlugin()
{
    return QStringLiteral(ZANDOR_PLUGIN_DIR "/libbasictimer.so");
}

// Answers the next message box with OK and keeps its text.
void answerNextBox(QString* text)
{
    QTimer::singleShot(0, [text] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                *text = box->windowTitle() + QStringLiteral(" / ") + box->text();
                box->accept();
                return;
            }
        answerNextBox(text);
    });
}
} // namespace

class TstBasicTimerWidget : public QObject
{
    Q_OBJECT

    ZandorTest::TestHost* m_host = nullptr;

    CommandNodePtr node(int subType) { return addCommand(makeFile(), 5, TimerId, subType); }
    QSharedPointer<IZandorAction> action(int subType, bool backEnd = false)
    {
        auto dev = backEnd ? m_host->backEnd()->device(TimerId) : m_host->frontEnd()->device(TimerId);
        return dev->actions().at(subType - 1);
    }

private slots:
    void init()
    {
        m_host = new ZandorTest::TestHost;
        QVERIFY(m_host->loadPlugin(timerPlugin()));
    }
    void cleanup()
    {
        delete m_host;
        m_host = nullptr;
    }

    void newStartCommandNeedsAChange()
    {
        auto n = node(1);
        QWidget parent;
        QWidget* w = action(1)->createUI(&parent, n);
        QVERIFY(w);
        auto* box = w->findChild<QComboBox*>(QStringLiteral("comboBox"));
        QCOMPARE(box->currentText(), QStringLiteral("Timer"));
        QVERIFY(n->action()->iValue2().isEmpty());
        auto* notify = dynamic_cast<Nortavex::IActionEditorNotifications*>(w);
        QVERIFY(notify);
        QString shown;
        answerNextBox(&shown);
        QVERIFY(!notify->canApply());
        QCOMPARE(shown, QStringLiteral("Timer ID invalid / Timer ID cannot be empty"));
        w->findChild<QSpinBox*>(QStringLiteral("spinBox"))->setValue(1500);
        QCOMPARE(n->action()->iValue2(), QStringLiteral("Timer"));
        QCOMPARE(n->action()->iValue1(), QStringLiteral("1500"));
        QCOMPARE(n->action()->bValue1(), QStringLiteral("0"));
        QVERIFY(notify->canApply());
    }

    // A Start command without a time-out would only fail at run time, under its id: the editor
    // says what is wrong instead. The Stop command has no time-out to give.
    void timeoutMustBePositive_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("stored"); // iValue1 as loaded
        QTest::addColumn<int>("typed"); // -1: the field untouched
        QTest::addColumn<bool>("applies");
        QTest::newRow("start, default 0") << 1 << QString() << -1 << false;
        QTest::newRow("start, 0 typed after another") << 1 << QStringLiteral("250") << 0 << false;
        QTest::newRow("start, stored 0") << 1 << QStringLiteral("0") << -1 << false;
        QTest::newRow("start, 1 ms") << 1 << QStringLiteral("0") << 1 << true;
        QTest::newRow("start, stored 250") << 1 << QStringLiteral("250") << -1 << true;
        QTest::newRow("stop") << 2 << QStringLiteral("250") << -1 << true;
    }

    void timeoutMustBePositive()
    {
        QFETCH(int, subType);
        QFETCH(QString, stored);
        QFETCH(int, typed);
        QFETCH(bool, applies);
        auto n = node(subType);
        n->action()->setiValue2(QStringLiteral("T0"));
        n->action()->setiValue1(stored);
        QWidget parent;
        QWidget* w = action(subType)->createUI(&parent, n);
        QVERIFY(w);
        if (typed >= 0)
            w->findChild<QSpinBox*>(QStringLiteral("spinBox"))->setValue(typed);
        auto* notify = dynamic_cast<Nortavex::IActionEditorNotifications*>(w);
        QVERIFY(notify);
        QString shown;
        if (!applies)
            answerNextBox(&shown);
        QCOMPARE(notify->canApply(), applies);
        if (!applies)
            QCOMPARE(shown,
                QStringLiteral("Timeout invalid / The timeout must be greater than 0 ms. To end a running "
                               "timer, use \"Stop a timer\"."));
    }

    void loadAndStore()
    {
        auto n = node(1);
        n->action()->setiValue2(QStringLiteral(" T1 "));
        n->action()->setiValue1(QStringLiteral("250"));
        n->action()->setbValue1(QStringLiteral("TRUE"));
        n->action()->setlValue1(7);
        n->action()->setFileGUID1(QStringLiteral("{f}"));
        QWidget parent;
        QWidget* w = action(1)->createUI(&parent, n);
        // Loading stores nothing.
        QCOMPARE(n->action()->bValue1(), QStringLiteral("TRUE"));
        QVERIFY(w->findChild<QCheckBox*>()->isChecked());
        QCOMPARE(w->findChild<QComboBox*>()->currentText(), QStringLiteral("T1"));
        QCOMPARE(w->findChild<QSpinBox*>()->value(), 250);
        auto pickers = w->findChildren<NodePickerFrame*>();
        QCOMPARE(pickers.size(), 3);
        QCOMPARE(pickers.at(0)->nodeId(), quint64(7));
        // A pick stores at once, without the other fields.
        w->findChild<NodePickerFrame*>(QStringLiteral("onTimeout"))->pick(QStringLiteral("{g}"), 9);
        QCOMPARE(n->action()->lValue3(), quint64(9));
        QCOMPARE(n->action()->fileGUID3(), QStringLiteral("{g}"));
        QCOMPARE(n->action()->bValue1(), QStringLiteral("TRUE"));
        w->findChild<QCheckBox*>()->setChecked(false);
        w->findChild<QCheckBox*>()->setChecked(true);
        QCOMPARE(n->action()->bValue1(), QStringLiteral("1"));
    }

    void stopShowsOnlyTheId()
    {
        auto n = node(2);
        n->action()->setiValue1(QStringLiteral("300"));
        n->action()->setiValue2(QStringLiteral("T"));
        QWidget parent;
        QWidget* w = action(2)->createUI(&parent, n);
        QVERIFY(!w->findChild<QComboBox*>()->isHidden());
        QVERIFY(w->findChild<QSpinBox*>()->isHidden());
        QVERIFY(w->findChild<QCheckBox*>()->isHidden());
        for (auto* picker : w->findChildren<NodePickerFrame*>())
            QVERIFY(picker->isHidden());
        QCOMPARE(n->action()->iValue1(), QStringLiteral("0"));
    }

    void wrongNodeKindGivesNoEditor()
    {
        auto cond = BaseNode::create(BaseNode::ConditionalNodeType);
        QVERIFY(!action(1)->createUI(nullptr, cond));
        QVERIFY(!action(2)->createUI(nullptr, BaseNodePtr()));
    }

    // The back end's ids reach an open editor; the typed text survives and nothing is stored.
    void idListReachesTheEditor()
    {
        auto running = node(1);
        running->action()->setiValue2(QStringLiteral("alpha"));
        running->action()->setiValue1(QStringLiteral("60000"));
        QCOMPARE(int(action(1, true)->triggerCommand(running, EventPtr())), 2);
        running->action()->setiValue2(QStringLiteral("beta"));
        action(1, true)->triggerCommand(running, EventPtr());

        auto n = node(1);
        n->action()->setiValue2(QStringLiteral("typed"));
        QWidget parent;
        QWidget* w = action(1)->createUI(&parent, n);
        auto* box = w->findChild<QComboBox*>();
        QTRY_COMPARE(box->count(), 2);
        QStringList items { box->itemText(0), box->itemText(1) };
        items.sort();
        QCOMPARE(items, QStringList({ QStringLiteral("alpha"), QStringLiteral("beta") }));
        QCOMPARE(box->currentText(), QStringLiteral("typed"));
        QCOMPARE(n->action()->iValue1(), QString());
    }
};

QTEST_MAIN(TstBasicTimerWidget)
#include "tst_basictimerwidget.moc"
