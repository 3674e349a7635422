#include "zirfixture.h"

#include "enginefixture.h"
#include "irbase/iccflearner.h"
#include "pluginlibrary.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/metatypes.h"
#include "shared/pluginmanager.h"
#include "testhost.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

#include "commonui/qcustomplot.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace ZirFixture;

namespace
{

CommandNodePtr commandNode(const QString& s1 = QString(), const QString& s2 = QString(),
    const QString& i1 = QString(), const QString& i2 = QString())
{
    auto node = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
    node->action()->setsValue1(s1);
    node->action()->setsValue2(s2);
    node->action()->setiValue1(i1);
    node->action()->setiValue2(i2);
    return node;
}

template <typename T> T* child(QWidget* widget, const char* name)
{
    return widget ? widget->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

QStringList items(QComboBox* box)
{
    QStringList out;
    for (int i = 0; box && i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

int plotPoints(QWidget* editor)
{
    auto plot = child<QCustomPlot>(editor, "plot");
    return plot && plot->graphCount() > 1 ? plot->graph(1)->dataCount() : -1;
}

} // namespace

class TestZIRActions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void buttonRunsSendThroughEngine();
    void keyboardAndStopActions_data();
    void keyboardAndStopActions();
    void sendEditorOutputs_data();
    void sendEditorOutputs();
    void sendEditorPicker();
    void sendEditorPlot_data();
    void sendEditorPlot();
    void sendEditorRepeatLimit();
    void learnNeedsLocalManager();
    void keyboardEditor();
    void stopEditor();

private:
    QSharedPointer<IZandorAction> frontAction(int subType);

    QSharedPointer<LoopbackHidBackend> m_backend;
    QScopedPointer<ZandorTest::TestHost> m_host;
};

void TestZIRActions::initTestCase()
{
    registerMetaTypes();
}

void TestZIRActions::init()
{
    m_backend = installBackend();
    m_host.reset();
}

QSharedPointer<IZandorAction> TestZIRActions::frontAction(int subType)
{
    if (!m_host) {
        m_host.reset(new ZandorTest::TestHost);
        if (!m_host->loadPlugin(pluginPath()))
            return {};
    }
    return m_host->frontEnd()->action(123, subType);
}

void TestZIRActions::buttonRunsSendThroughEngine()
{
    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir1(QStringLiteral("ENG"));
    m_backend->plug(info);
    Fixture f;
    QTemporaryDir plugins;
    QVERIFY(QFile::copy(pluginPath(), plugins.filePath(QStringLiteral("libZIR.so"))));
    f.settings->setEnabledDevices({ ZirDeviceId });
    f.engine->pluginManager()->setPluginDirectory(plugins.path());
    QVERIFY(f.engine->start());
    QTRY_VERIFY(m_backend->peer(info.path));

    // A press of input 2 on the transceiver sends a code on its front output.
    auto file = makeFile();
    auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
    auto event = addEvent(macro, 11, QStringLiteral("ENG button 2"), qint64(ZirDeviceId));
    Q_UNUSED(event)
    auto send = addCommand(macro, 12, qint64(ZirDeviceId), 1);
    send->action()->setsValue1(QStringLiteral("ENG"));
    send->action()->setsValue2(QStringLiteral("0000 0003"));
    send->action()->setiValue1(QStringLiteral("4"));
    send->action()->setiValue2(QStringLiteral("2"));
    QVERIFY(f.engine->tree().addFile(file));

    QSignalSpy ran(f.engine.get(), &Engine::nodeExecuted);
    QVERIFY(m_backend->peer(info.path)->sendReport(inputReport(bytes({ 0x10, 0, 2, 1 }))));
    QCOMPARE(takeTransmission(m_backend->peer(info.path)), sendReport(4, 2, 3));
    QTRY_VERIFY(!ran.isEmpty());
    f.engine->shutdown();
}

void TestZIRActions::keyboardAndStopActions_data()
{
    QTest::addColumn<int>("subType");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("keyboard") << 3 << QStringList { "KB", "1", "2", "3", "4" }
                              << padded(bytes({ 0, 0x11, 1, 2, 3, 4 }));
    QTest::newRow("keyboard empty fourth, low bits")
        << 3 << QStringList { "KB", "257", "x", "3", "" } << padded(bytes({ 0, 0x11, 1, 0, 3, 0 }));
    QTest::newRow("stop one") << 4 << QStringList { "KB" } << padded(bytes({ 0, 0x10 }));
    QTest::newRow("stop all") << 4 << QStringList { "" } << padded(bytes({ 0, 0x10 }));
}

void TestZIRActions::keyboardAndStopActions()
{
    QFETCH(int, subType);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, report);
    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir1(QStringLiteral("KB"));
    m_backend->plug(info);
    ZandorTest::TestHost host;
    QVERIFY(host.loadPlugin(pluginPath()));
    auto action = host.backEnd()->action(123, subType);
    QVERIFY(action);
    auto node = commandNode(values.value(0));
    if (subType == 3) {
        node->action()->setiValue1(values.value(1));
        node->action()->setiValue2(values.value(2));
        node->action()->setiValue3(values.value(3));
        node->action()->setsValue2(values.value(4));
    }
    QTRY_VERIFY(m_backend->peer(info.path));
    QCOMPARE(int(action->triggerCommand(node, {})), 2);
    QVERIFY(m_backend->peer(info.path)->waitForReports(1));
    QCOMPARE(m_backend->peer(info.path)->takeReports(), QList<QByteArray> { report });
    // Neither fills defaults.
    Action fresh;
    action->initAction(&fresh, nullptr);
    QCOMPARE(fresh.iValue1(), QString());
}

void TestZIRActions::sendEditorOutputs_data()
{
    QTest::addColumn<int>("subType");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("storedAfter");
    QTest::newRow("new ZIR-1 action") << 1 << ""
                                      << "Back 1"
                                      << "";
    QTest::newRow("ZIR-1 bitmask 3") << 1 << "3"
                                     << "Front and Back 1"
                                     << "3";
    QTest::newRow("ZIR-1 bitmask 9 kept") << 1 << "9"
                                          << "Back 1"
                                          << "9";
    QTest::newRow("new ZIR-4 action") << 4 << ""
                                      << "Output 1"
                                      << "1";
    QTest::newRow("ZIR-4 bitmask 8") << 4 << "8"
                                     << "Output 4"
                                     << "8";
    QTest::newRow("ZIR-4 bitmask 2") << 4 << "2"
                                     << "Output 2"
                                     << "2";
}

void TestZIRActions::sendEditorOutputs()
{
    QFETCH(int, subType);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, storedAfter);
    auto action = frontAction(subType == 1 ? 1 : 2);
    QVERIFY(action);
    auto node = commandNode();
    action->initAction(node->action(), nullptr);
    QCOMPARE(node->action()->iValue1(), QStringLiteral("2"));
    node->action()->setiValue2(stored);
    QScopedPointer<QWidget> editor(action->createUI(nullptr, node));
    QVERIFY(editor);
    auto outputs = child<QComboBox>(editor.data(), "outputList");
    QCOMPARE(outputs->currentText(), shown);
    QCOMPARE(node->action()->iValue2(), storedAfter);
    QCOMPARE(outputs->count(), subType == 1 ? 7 : 4);
    // Picking the last entry stores its bitmask.
    outputs->setCurrentIndex(outputs->count() - 1);
    QCOMPARE(node->action()->iValue2(), QString::number(subType == 1 ? 7 : 8));
}

void TestZIRActions::sendEditorPicker()
{
    m_backend->plug(LoopbackHidBackend::zir1(QStringLiteral("PICK1")));
    m_backend->plug(LoopbackHidBackend::zir4(QStringLiteral("PICK4")));
    auto action = frontAction(1);
    QVERIFY(action);
    // The front end links and its proxy learns the back end's lists.
    QScopedPointer<QWidget> probe;
    QTRY_VERIFY((probe.reset(action->createUI(nullptr, commandNode())),
        items(child<QComboBox>(probe.data(), "zirPicker")).contains(QStringLiteral("PICK1"))));
    probe.reset();

    auto all = commandNode();
    QScopedPointer<QWidget> editor(action->createUI(nullptr, all));
    auto picker = child<QComboBox>(editor.data(), "zirPicker");
    QCOMPARE(items(picker), (QStringList { "All Attached ZIR's", "PICK1" }));
    QCOMPARE(picker->currentIndex(), 0);
    QVERIFY(!picker->itemIcon(0).isNull());
    QCOMPARE(all->action()->sValue1(), QString());
    picker->setCurrentIndex(1);
    QCOMPARE(all->action()->sValue1(), QStringLiteral("PICK1"));
    picker->setCurrentIndex(0);
    QCOMPARE(all->action()->sValue1(), QString());

    auto gone = commandNode(QStringLiteral("GONE"));
    editor.reset(action->createUI(nullptr, gone));
    picker = child<QComboBox>(editor.data(), "zirPicker");
    QCOMPARE(items(picker), (QStringList { "All Attached ZIR's", "PICK1", "GONE" }));
    QCOMPARE(picker->currentText(), QStringLiteral("GONE"));
    QVERIFY(!picker->itemIcon(2).isNull());
    QVERIFY(picker->itemIcon(1).isNull());
    QCOMPARE(gone->action()->sValue1(), QStringLiteral("GONE"));

    // The ZIR-4 editor lists only ZIR-4 transceivers.
    auto four = frontAction(2);
    editor.reset(four->createUI(nullptr, commandNode()));
    QCOMPARE(
        items(child<QComboBox>(editor.data(), "zirPicker")), (QStringList { "All Attached ZIR's", "PICK4" }));

    // Not a command node: no editor.
    QTest::ignoreMessage(QtDebugMsg, "ZIR1ActionSend::createUI / not a command node.");
    QVERIFY(!action->createUI(nullptr, BaseNode::create(BaseNode::EventNodeType)));
}

void TestZIRActions::sendEditorPlot_data()
{
    QTest::addColumn<QString>("ccf");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("parseError");
    const QString eight = QStringLiteral("0000 006D 0001 0001 0010 0020 0030 0040");
    // Two points per burst word: the once-sent pair, then the repeated pair per pass.
    QTest::newRow("repeat 2") << eight << 2 << 4 + 2 * 4 << false;
    QTest::newRow("repeat 0") << eight << 0 << 4 << false;
    QTest::newRow("repeat 7 drawn 5 times") << eight << 7 << 4 + 5 * 4 << false;
    QTest::newRow("trailing space") << eight + QStringLiteral(" ") << 2 << -2 << false;
    QTest::newRow("wrong word count") << QStringLiteral("0000 006D 0002 0000 0010") << 2 << -2 << true;
    QTest::newRow("fewer than four words") << QStringLiteral("0000 006D") << 2 << -2 << true;
    QTest::newRow("not hexadecimal") << QStringLiteral("0000 006D 0001 0000 00G0 0020") << 2 << -2 << false;
}

void TestZIRActions::sendEditorPlot()
{
    QFETCH(QString, ccf);
    QFETCH(int, repeats);
    QFETCH(int, points);
    QFETCH(bool, parseError);
    auto action = frontAction(1);
    auto node = commandNode(QString(), QString(), QString::number(repeats));
    QScopedPointer<QWidget> editor(action->createUI(nullptr, node));
    QVERIFY(editor);
    auto edit = child<QPlainTextEdit>(editor.data(), "ccfEdit");
    // -2: the plot keeps what it showed before (here the pair of a valid code).
    edit->setPlainText(QStringLiteral("0000 006D 0001 0000 0010 0020"));
    QCOMPARE(plotPoints(editor.data()), 4);
    if (parseError)
        QTest::ignoreMessage(QtDebugMsg, "CCF Parse Error");
    edit->setPlainText(ccf);
    QCOMPARE(node->action()->sValue2(), ccf);
    QCOMPARE(plotPoints(editor.data()), points == -2 ? 4 : points);
}

void TestZIRActions::sendEditorRepeatLimit()
{
    auto action = frontAction(1);
    auto node = commandNode(QString(), QString(), QStringLiteral("300"));
    QScopedPointer<QWidget> editor(action->createUI(nullptr, node));
    QCOMPARE(child<QSpinBox>(editor.data(), "repeatCount")->value(), 254);
    QCOMPARE(node->action()->iValue1(), QStringLiteral("254"));
}

void TestZIRActions::learnNeedsLocalManager()
{
    ZandorTest::TestHost host;
    QVERIFY(host.loadPlugin(pluginPath()));
    // The back end has no local manager, nor has a front end before it linked.
    QScopedPointer<QWidget> editor(host.backEnd()->action(123, 1)->createUI(nullptr, commandNode()));
    QVERIFY(!child<QPushButton>(editor.data(), "learnButton")->isEnabled());
    auto front = host.frontEnd()->device(ZirDeviceId);
    QTRY_VERIFY(QScopedPointer<ICCFLearner>(front->getCCFLearner(nullptr)));
    QScopedPointer<QWidget> linked(host.frontEnd()->action(123, 1)->createUI(nullptr, commandNode()));
    QVERIFY(child<QPushButton>(linked.data(), "learnButton")->isEnabled());
}

void TestZIRActions::keyboardEditor()
{
    m_backend->plug(LoopbackHidBackend::zir1(QStringLiteral("KEY1")));
    m_backend->plug(LoopbackHidBackend::zir4(QStringLiteral("KEY4")));
    auto action = frontAction(3);
    QVERIFY(action);
    QScopedPointer<QWidget> probe;
    QTRY_VERIFY((probe.reset(action->createUI(nullptr, commandNode())),
        items(child<QComboBox>(probe.data(), "serials")).contains(QStringLiteral("KEY1"))));
    probe.reset();

    auto node = commandNode(QStringLiteral("typed"));
    node->action()->setiValue1(QStringLiteral("7"));
    node->action()->setsValue2(QStringLiteral("9"));
    QScopedPointer<QWidget> editor(action->createUI(nullptr, node));
    auto serials = child<QComboBox>(editor.data(), "serials");
    // Only ZIR-1 transceivers; the stored serial stays as typed.
    QCOMPARE(items(serials), QStringList { "KEY1" });
    QCOMPARE(serials->currentText(), QStringLiteral("typed"));
    QCOMPARE(child<QSpinBox>(editor.data(), "input1")->value(), 7);
    QCOMPARE(child<QSpinBox>(editor.data(), "input4")->value(), 9);
    child<QSpinBox>(editor.data(), "input2")->setValue(200);
    QCOMPARE(node->action()->iValue2(), QStringLiteral("200"));
    QCOMPARE(node->action()->iValue3(), QStringLiteral("0"));
    QCOMPARE(node->action()->sValue2(), QStringLiteral("9"));
    serials->lineEdit()->setText(QStringLiteral("other"));
    QCOMPARE(node->action()->sValue1(), QStringLiteral("other"));
    // A new arrival rebuilds the list and keeps the typed text.
    m_backend->plug(LoopbackHidBackend::zir1(QStringLiteral("KEY2")));
    QTRY_COMPARE(items(serials), (QStringList { "KEY1", "KEY2" }));
    QCOMPARE(serials->currentText(), QStringLiteral("other"));
    QCOMPARE(node->action()->sValue1(), QStringLiteral("other"));
}

void TestZIRActions::stopEditor()
{
    m_backend->plug(LoopbackHidBackend::zir1(QStringLiteral("STOP1")));
    m_backend->plug(LoopbackHidBackend::zir4(QStringLiteral("STOP4")));
    auto action = frontAction(4);
    QVERIFY(action);
    QScopedPointer<QWidget> probe;
    QTRY_VERIFY((probe.reset(action->createUI(nullptr, commandNode())),
        items(child<QComboBox>(probe.data(), "zirPicker")).size() == 3));
    probe.reset();

    auto all = commandNode();
    QScopedPointer<QWidget> editor(action->createUI(nullptr, all));
    auto picker = child<QComboBox>(editor.data(), "zirPicker");
    QCOMPARE(items(picker), (QStringList { "All Attached ZIR's", "STOP1", "STOP4" }));
    QCOMPARE(picker->currentIndex(), 0);
    picker->setCurrentIndex(2);
    QCOMPARE(all->action()->sValue1(), QStringLiteral("STOP4"));

    auto gone = commandNode(QStringLiteral("GONE"));
    editor.reset(action->createUI(nullptr, gone));
    picker = child<QComboBox>(editor.data(), "zirPicker");
    QCOMPARE(picker->currentText(), QStringLiteral("GONE"));
    QVERIFY(!picker->itemIcon(picker->currentIndex()).isNull());

    QTest::ignoreMessage(QtDebugMsg, "ZIRStopSendAction::createUI / not a command node.");
    QVERIFY(!action->createUI(nullptr, BaseNode::create(BaseNode::EventNodeType)));
}

QTEST_MAIN(TestZIRActions)
#include "tst_ziractions.moc"
