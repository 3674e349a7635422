// The flow-control actions in the engine: goto with its result handed to the caller, enable and
// disable of nodes and plug-in devices, stop processing, explicit return and state resets.

#include "actionsfixture.h"

#include "shared/nodestate.h"
#include "zandor/izandor6private.h"

#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace ActionsFixture;

Q_DECLARE_METATYPE(QList<quint64>)

namespace
{

enum SubType {
    EnableNode = 1,
    DisableNode = 2,
    Goto = 10,
    EnablePlugin = 11,
    DisablePlugin = 12,
    StopProcessing = 14,
    ResetNodeState = 15,
    ExplicitReturn = 31,
    ResetAllStates = 37,
};

CommandNodePtr gotoNode(BaseNodePtr parent, quint64 id, const QString& fileId, quint64 target)
{
    auto node = actionCommand(parent, id, Goto);
    node->action()->setFileGUID1(fileId);
    node->action()->setlValue1(target);
    return node;
}

} // namespace

class TstFlowControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QList<quint64>>(); }

    // Macro 10 on "go": the action under test as node 11, then test command 12; macro 20 on "go"
    // holds command 21 (shows whether the event went on after macro 10).
    void stopAndReturn_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QList<quint64>>("commands");
        QTest::newRow("stop processing") << int(StopProcessing) << QList<quint64> {};
        QTest::newRow("explicit return") << int(ExplicitReturn) << QList<quint64> { 21 };
        QTest::newRow("reset all states") << int(ResetAllStates) << QList<quint64> { 12, 21 };
    }

    void stopAndReturn()
    {
        QFETCH(int, subType);
        QFETCH(QList<quint64>, commands);
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = makeFile();
        auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(m10, 9, QStringLiteral("go"));
        actionCommand(m10, 11, subType);
        testCommand(m10, 12);
        auto m20 = add(file, BaseNode::MacroCommandNodeType, 20);
        addEvent(m20, 19, QStringLiteral("go"));
        testCommand(m20, 21);
        QVERIFY(e.engine().tree().addFile(file));
        QCOMPARE(e.run(QStringLiteral("go")), commands);
    }

    // Macro 10 on "go": goto 11, then command 12. Macro 30 (no event) is the target; its last
    // command's result says how it ends.
    void gotoResult_data()
    {
        QTest::addColumn<bool>("ownFile");
        QTest::addColumn<int>("targetResult");
        QTest::addColumn<QList<quint64>>("commands");
        QTest::newRow("continue, same file") << true << 2 << QList<quint64> { 31, 32, 12 };
        QTest::newRow("continue, file id given") << false << 2 << QList<quint64> { 31, 32, 12 };
        QTest::newRow("stop reaches caller") << true << 0 << QList<quint64> { 31 };
        QTest::newRow("return reaches caller") << true << 1 << QList<quint64> { 31 };
    }

    void gotoResult()
    {
        QFETCH(bool, ownFile);
        QFETCH(int, targetResult);
        QFETCH(QList<quint64>, commands);
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = makeFile();
        auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(m10, 9, QStringLiteral("go"));
        gotoNode(m10, 11, ownFile ? QString() : file->fileId(), 30);
        testCommand(m10, 12);
        auto m30 = add(file, BaseNode::MacroCommandNodeType, 30);
        testCommand(m30, 31, targetResult);
        testCommand(m30, 32);
        QVERIFY(e.engine().tree().addFile(file));
        QList<QVariantList> logs;
        QCOMPARE(e.run(QStringLiteral("go"), &logs), commands);
        QCOMPARE(logs.size(), 0);

        // Run as a goto target itself, macro 10 hands the target's result on.
        bool found = false;
        QCOMPARE(e.engine().triggerNode(file->fileId(), 10, &found), targetResult);
        QVERIFY(found);
    }

    void gotoOtherFile()
    {
        ActionsEngine e;
        QVERIFY(e.ok);
        auto other = makeFile(QStringLiteral("other"));
        testCommand(add(other, BaseNode::MacroCommandNodeType, 30), 41);
        auto file = makeFile();
        auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(m10, 9, QStringLiteral("go"));
        gotoNode(m10, 11, other->fileId(), 30);
        testCommand(add(file, BaseNode::MacroCommandNodeType, 30), 31);
        QVERIFY(e.engine().tree().addFile(other));
        QVERIFY(e.engine().tree().addFile(file));
        QCOMPARE(e.run(QStringLiteral("go")), QList<quint64> { 41 });
    }

    void gotoMissing()
    {
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = makeFile();
        auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(m10, 9, QStringLiteral("go"));
        gotoNode(m10, 11, QString(), 77);
        testCommand(m10, 12);
        QVERIFY(e.engine().tree().addFile(file));
        QList<QVariantList> logs;
        e.run(QStringLiteral("go"), &logs);
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().at(1).toString(), QStringLiteral("Zandor Actions / Goto"));
        QCOMPARE(logs.first().at(2).toString(), QStringLiteral("Could not find node"));
        QCOMPARE(logs.first().at(4).toULongLong(), quint64(11));
    }

    // "off" disables or enables macro 20 (event "go"), then "go" shows whether it runs.
    void enableNode_data()
    {
        QTest::addColumn<bool>("startEnabled");
        QTest::addColumn<int>("subType");
        QTest::addColumn<QList<quint64>>("commands");
        QTest::newRow("disable") << true << int(DisableNode) << QList<quint64> {};
        QTest::newRow("enable") << false << int(EnableNode) << QList<quint64> { 21 };
    }

    void enableNode()
    {
        QFETCH(bool, startEnabled);
        QFETCH(int, subType);
        QFETCH(QList<quint64>, commands);
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = makeFile();
        auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(m10, 9, QStringLiteral("off"));
        auto action = actionCommand(m10, 11, subType);
        action->action()->setFileGUID1(file->fileId());
        action->action()->setlValue1(20);
        auto m20 = add(file, BaseNode::MacroCommandNodeType, 20);
        addEvent(m20, 19, QStringLiteral("go"));
        testCommand(m20, 21);
        m20->setEnabled(startEnabled);
        QVERIFY(e.engine().tree().addFile(file));
        QList<QVariantList> logs;
        e.run(QStringLiteral("off"), &logs);
        QCOMPARE(logs.size(), 0);
        QCOMPARE(e.run(QStringLiteral("go")), commands);
    }

    void disableMissingNode()
    {
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = makeFile();
        auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(m10, 9, QStringLiteral("go"));
        auto action = actionCommand(m10, 11, DisableNode);
        action->action()->setFileGUID1(file->fileId());
        action->action()->setlValue1(77);
        testCommand(m10, 12);
        QVERIFY(e.engine().tree().addFile(file));
        QList<QVariantList> logs;
        QCOMPARE(e.run(QStringLiteral("go"), &logs), QList<quint64> { 12 });
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().at(1).toString(), QStringLiteral("Zandor Actions / Disable Node"));
        QCOMPARE(logs.first().at(2).toString(), QStringLiteral("Could not find node"));
    }

    // Disabling the test plug-in's device makes its commands stop running; enabling brings
    // them back.
    void enableDevice()
    {
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = makeFile();
        auto off = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(off, 9, QStringLiteral("off"));
        actionCommand(off, 11, DisablePlugin)->action()->setiValue1(QString::number(TestDeviceId));
        auto on = add(file, BaseNode::MacroCommandNodeType, 20);
        addEvent(on, 19, QStringLiteral("on"));
        actionCommand(on, 21, EnablePlugin)->action()->setiValue1(QString::number(TestDeviceId));
        auto go = add(file, BaseNode::MacroCommandNodeType, 30);
        addEvent(go, 29, QStringLiteral("go"));
        testCommand(go, 31);
        QVERIFY(e.engine().tree().addFile(file));
        QCOMPARE(e.run(QStringLiteral("go")), QList<quint64> { 31 });
        e.run(QStringLiteral("off"));
        QVERIFY(!e.engine().pluginManager()->device(TestDeviceId, true));
        e.run(QStringLiteral("on"));
        QVERIFY(e.engine().pluginManager()->device(TestDeviceId, true));
        QCOMPARE(e.run(QStringLiteral("go")), QList<quint64> { 31 });
    }

    // Command 21 (event "go") runs every second time; a reset starts its count again, so the
    // "go" right after a reset runs it although the one before ran it too.
    void resetStates_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<quint64>("target");
        QTest::addColumn<QList<quint64>>("afterReset");
        QTest::newRow("reset node state") << int(ResetNodeState) << quint64(21) << QList<quint64> { 21 };
        QTest::newRow("reset other node") << int(ResetNodeState) << quint64(20) << QList<quint64> {};
        QTest::newRow("reset all states") << int(ResetAllStates) << quint64(0) << QList<quint64> { 21 };
    }

    void resetStates()
    {
        QFETCH(int, subType);
        QFETCH(quint64, target);
        QFETCH(QList<quint64>, afterReset);
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = makeFile();
        auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(m10, 9, QStringLiteral("reset"));
        auto action = actionCommand(m10, 11, subType);
        action->action()->setFileGUID1(file->fileId());
        action->action()->setlValue1(target);
        auto m20 = add(file, BaseNode::MacroCommandNodeType, 20);
        addEvent(m20, 19, QStringLiteral("go"));
        auto counted = testCommand(m20, 21);
        counted->state()->setCount(2);
        counted->state()->setBegin(1);
        QVERIFY(e.engine().tree().addFile(file));
        QCOMPARE(e.run(QStringLiteral("go")), QList<quint64> { 21 });
        QList<QVariantList> logs;
        e.run(QStringLiteral("reset"), &logs);
        QCOMPARE(logs.size(), 0);
        QCOMPARE(e.run(QStringLiteral("go")), afterReset);
    }

    void resetMissingNode()
    {
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = makeFile();
        auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(m10, 9, QStringLiteral("go"));
        auto action = actionCommand(m10, 11, ResetNodeState);
        action->action()->setFileGUID1(file->fileId());
        action->action()->setlValue1(77);
        testCommand(m10, 12);
        QVERIFY(e.engine().tree().addFile(file));
        QList<QVariantList> logs;
        QCOMPARE(e.run(QStringLiteral("go"), &logs), QList<quint64> { 12 });
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().at(1).toString(), QStringLiteral("Zandor Actions / Reset Node State"));
        QCOMPARE(logs.first().at(2).toString(), QStringLiteral("Could not find node"));
    }
};

QTEST_MAIN(TstFlowControl)
#include "tst_flowcontrol.moc"
