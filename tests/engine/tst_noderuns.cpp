// Node execution with the test plug-in loaded in the engine: result rules of commands (stop,
// explicit return, continue), conditionals, disabled nodes, missing actions, and events raised
// by the plug-in's back-end half.

#include "enginefixture.h"

#include "pluginlibrary.h"
#include "shared/pluginmanager.h"
#include "zandor/izandor6private.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{

constexpr qint64 TestDeviceId = 9001;
constexpr int CommandSubType = 1;
constexpr int ConditionSubType = 2;

CommandNodePtr command(BaseNodePtr parent, quint64 id, int result)
{
    auto node = addCommand(parent, id, TestDeviceId, CommandSubType);
    node->action()->setsValue1(QStringLiteral("cmd %1").arg(id));
    node->action()->setiValue1(QString::number(result));
    return node;
}

BaseNodePtr condition(BaseNodePtr parent, quint64 id, bool holds)
{
    auto node = add(parent, BaseNode::ConditionalNodeType, id).staticCast<ConditionalNode>();
    node->setActionType(TestDeviceId);
    node->setActionSubType(ConditionSubType);
    node->action()->setbValue1(holds ? QStringLiteral("true") : QStringLiteral("false"));
    return node;
}

enum Scenario {
    AllContinue,
    ExplicitReturn,
    Stop,
    ConditionTrue,
    ConditionFalse,
    ReturnInsideCondition,
    StopInNestedMacro,
    ReturnInNestedMacro,
    DisabledCommand,
    MissingAction,
};

// Macro 10 and macro 20 both wait for the event "go"; macro 20 always holds command 21.
FileNodePtr build(Scenario scenario)
{
    auto file = makeFile();
    auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
    addEvent(m10, 9, QStringLiteral("go"));
    switch (scenario) {
    case AllContinue:
        command(m10, 11, 2);
        command(m10, 12, 2);
        break;
    case ExplicitReturn:
        command(m10, 11, 1);
        command(m10, 12, 2);
        break;
    case Stop:
        command(m10, 11, 0);
        command(m10, 12, 2);
        break;
    case ConditionTrue:
    case ConditionFalse: {
        auto c = condition(m10, 13, scenario == ConditionTrue);
        command(c, 14, 2);
        command(m10, 12, 2);
        break;
    }
    case ReturnInsideCondition: {
        auto c = condition(m10, 13, true);
        command(c, 14, 1);
        command(c, 15, 2);
        command(m10, 12, 2);
        break;
    }
    case StopInNestedMacro:
    case ReturnInNestedMacro: {
        auto inner = add(m10, BaseNode::MacroCommandNodeType, 15);
        command(inner, 16, scenario == StopInNestedMacro ? 0 : 1);
        command(inner, 17, 2);
        command(m10, 12, 2);
        break;
    }
    case DisabledCommand:
        command(m10, 11, 0)->setEnabled(false);
        command(m10, 12, 2);
        break;
    case MissingAction:
        addCommand(m10, 11, 555, 1);
        command(m10, 12, 2);
        break;
    }
    auto m20 = add(file, BaseNode::MacroCommandNodeType, 20);
    addEvent(m20, 19, QStringLiteral("go"));
    command(m20, 21, 2);
    return file;
}

} // namespace

Q_DECLARE_METATYPE(QList<quint64>)

class TstNodeRuns : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Fixture> startWithPlugin()
    {
        std::unique_ptr<Fixture> f(new Fixture);
        f->settings->setEnabledDevices({ quint64(TestDeviceId) });
        f->engine->pluginManager()->setPluginDirectory(
            QFileInfo(ZandorTest::PluginLibrary::testPluginPath()).absolutePath());
        if (!f->engine->start())
            return nullptr;
        return f;
    }

    static QObject* backEndDevice(Fixture& f)
    {
        return f.engine->pluginManager()->device(TestDeviceId, true).data();
    }

private slots:
    void initTestCase() { qRegisterMetaType<QList<quint64>>(); }

    void resultRules_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QList<quint64>>("commands");
        QTest::addColumn<int>("gotoResult");
        QTest::newRow("continue") << int(AllContinue) << QList<quint64> { 11, 12, 21 } << 2;
        QTest::newRow("explicit return") << int(ExplicitReturn) << QList<quint64> { 11, 21 } << 1;
        QTest::newRow("stop") << int(Stop) << QList<quint64> { 11 } << 0;
        QTest::newRow("conditional true") << int(ConditionTrue) << QList<quint64> { 14, 12, 21 } << 2;
        QTest::newRow("conditional false") << int(ConditionFalse) << QList<quint64> { 12, 21 } << 2;
        QTest::newRow("return inside conditional")
            << int(ReturnInsideCondition) << QList<quint64> { 14, 21 } << 1;
        QTest::newRow("stop in nested macro") << int(StopInNestedMacro) << QList<quint64> { 16 } << 0;
        QTest::newRow("return in nested macro") << int(ReturnInNestedMacro) << QList<quint64> { 16, 21 } << 1;
        QTest::newRow("disabled node") << int(DisabledCommand) << QList<quint64> { 12, 21 } << 2;
        QTest::newRow("missing action") << int(MissingAction) << QList<quint64> { 12, 21 } << 2;
    }

    void resultRules()
    {
        QFETCH(int, scenario);
        QFETCH(QList<quint64>, commands);
        QFETCH(int, gotoResult);
        auto f = startWithPlugin();
        QVERIFY(f);
        QObject* device = backEndDevice(*f);
        QVERIFY(device);
        auto file = build(Scenario(scenario));
        QVERIFY(f->engine->tree().addFile(file));

        QSignalSpy ran(device, SIGNAL(commandTriggered(quint64, QString)));
        QSignalSpy done(f->engine.get(), &Engine::eventProcessed);
        QSignalSpy logs(f->engine.get(), &Engine::logSent);
        f->engine->triggerEvent(QStringLiteral("go"), 1, {}, 1);
        QVERIFY(done.wait(5000));
        QList<quint64> got;
        for (const auto& args : ran)
            got << args.at(0).toULongLong();
        QCOMPARE(got, commands);
        if (scenario == MissingAction) {
            bool logged = false;
            for (const auto& args : logs)
                logged |= args.at(0).toInt() == IZandor6::Error
                    && args.at(1).toString() == Engine::logSource() && args.at(4).toULongLong() == 11;
            QVERIFY(logged);
        }

        // The same macro run as a goto target hands its stop or explicit return to the caller.
        f->engine->resetStates(QString());
        bool found = false;
        QCOMPARE(f->engine->triggerNode(file->fileId(), 10, &found), gotoResult);
        QVERIFY(found);
    }

    // A device taken out and put back: its commands and conditions are looked up anew each time,
    // never those of before; while it is out, each node that needs it is logged as missing.
    void actionsFollowTheirDevice()
    {
        auto f = startWithPlugin();
        QVERIFY(f);
        QVERIFY(f->engine->tree().addFile(build(ConditionTrue)));
        PluginManager* plugins = f->engine->pluginManager();
        QSignalSpy done(f->engine.get(), &Engine::eventProcessed);
        QSignalSpy logs(f->engine.get(), &Engine::logSent);
        auto run = [&](QObject* device) {
            QSignalSpy ran(device, SIGNAL(commandTriggered(quint64, QString)));
            const int before = done.count();
            f->engine->triggerEvent(QStringLiteral("go"), 1, {}, 1);
            [&] { QTRY_COMPARE(done.count(), before + 1); }();
            QList<quint64> got;
            for (const auto& args : ran)
                got << args.at(0).toULongLong();
            return got;
        };
        const QList<quint64> all { 14, 12, 21 };
        QCOMPARE(run(backEndDevice(*f)), all);

        QPointer<QObject> gone = backEndDevice(*f);
        QVERIFY(plugins->enableDevice(TestDeviceId, false));
        logs.clear();
        QCOMPARE(run(gone), QList<quint64>());
        QList<quint64> missing;
        for (const auto& args : logs)
            if (args.at(0).toInt() == IZandor6::Error && args.at(1).toString() == Engine::logSource())
                missing << args.at(4).toULongLong();
        QCOMPARE(missing, (QList<quint64> { 13, 12, 21 }));

        QVERIFY(plugins->enableDevice(TestDeviceId, true));
        QCOMPARE(run(backEndDevice(*f)), all);
    }

    void eventFromBackEndHalf()
    {
        auto f = startWithPlugin();
        QVERIFY(f);
        QObject* device = backEndDevice(*f);
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 11, QStringLiteral("button"), TestDeviceId);
        command(macro, 12, 2);
        QVERIFY(f->engine->tree().addFile(file));

        QSignalSpy ran(device, SIGNAL(commandTriggered(quint64, QString)));
        QSignalSpy sent(f->engine.get(), &Engine::eventSent);
        QVERIFY(QMetaObject::invokeMethod(device, "raiseEvent", Q_ARG(QString, QStringLiteral("button")),
            Q_ARG(QStringList, QStringList { QStringLiteral("p1") })));
        QVERIFY(ran.wait(5000));
        QCOMPARE(ran.first().at(0).toULongLong(), quint64(12));
        QCOMPARE(ran.first().at(1).toString(), QStringLiteral("cmd 12"));
        QCOMPARE(sent.first().at(0).toInt(), int(TestDeviceId));
        QCOMPARE(sent.first().at(2).toInt(), 1);
    }

    void zdlFileOpenedAtStartRuns()
    {
        // A node file open last time is loaded by start() and its macros react to the device's events.
        std::unique_ptr<Fixture> f(new Fixture);
        auto file = makeFile(QStringLiteral("Saved"));
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        auto event = addEvent(macro, 11, QStringLiteral("b.*n"), TestDeviceId);
        event->setUseRegExp(true);
        command(macro, 12, 2);
        const QString path = f->dataDir() + QStringLiteral("/saved.zdl");
        QVERIFY(QDir().mkpath(f->dataDir()));
        QVERIFY(ZDLTree::save(path, file));
        f->settings->setOpenFiles({ path });
        f->settings->setEnabledDevices({ quint64(TestDeviceId) });
        f->engine->pluginManager()->setPluginDirectory(
            QFileInfo(ZandorTest::PluginLibrary::testPluginPath()).absolutePath());
        QVERIFY(f->engine->start());
        QVERIFY(f->engine->tree().find(file->fileId(), 12));
        QObject* device = backEndDevice(*f);
        QSignalSpy ran(device, SIGNAL(commandTriggered(quint64, QString)));
        QVERIFY(QMetaObject::invokeMethod(device, "raiseEvent", Q_ARG(QString, QStringLiteral("button")),
            Q_ARG(QStringList, QStringList())));
        QVERIFY(ran.wait(5000));
        QCOMPARE(ran.first().at(0).toULongLong(), quint64(12));
    }

    void nodeStateCountTwoWithPlugin()
    {
        auto f = startWithPlugin();
        QVERIFY(f);
        QObject* device = backEndDevice(*f);
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 11, QStringLiteral("go"));
        command(macro, 12, 2)->state()->setCount(2);
        QVERIFY(f->engine->tree().addFile(file));
        QSignalSpy ran(device, SIGNAL(commandTriggered(quint64, QString)));
        QSignalSpy done(f->engine.get(), &Engine::eventProcessed);
        for (int i = 0; i < 4; ++i)
            f->engine->triggerEvent(QStringLiteral("go"), 1, {}, 1);
        QTRY_COMPARE(done.count(), 4);
        QCOMPARE(ran.count(), 2);
    }

    // A device that compares event texts its own way is asked about every node of it; one that
    // declares plain equality is not, with the same result.
    void deviceMatching_data()
    {
        QTest::addColumn<bool>("foldCase");
        QTest::addColumn<qint64>("nodeDevice");
        QTest::addColumn<QString>("eventText");
        QTest::addColumn<bool>("runs");
        QTest::newRow("plain device, same text") << false << qint64(TestDeviceId) << "button" << true;
        QTest::newRow("plain device, other case") << false << qint64(TestDeviceId) << "BUTTON" << false;
        QTest::newRow("plain device, any-device node") << false << qint64(0) << "button" << true;
        QTest::newRow("own matching, same text") << true << qint64(TestDeviceId) << "button" << true;
        QTest::newRow("own matching, other case") << true << qint64(TestDeviceId) << "BUTTON" << true;
        QTest::newRow("own matching, any-device node") << true << qint64(0) << "Button" << true;
        QTest::newRow("own matching, other text") << true << qint64(TestDeviceId) << "knob" << false;
    }

    void deviceMatching()
    {
        QFETCH(bool, foldCase);
        QFETCH(qint64, nodeDevice);
        QFETCH(QString, eventText);
        QFETCH(bool, runs);
        auto f = startWithPlugin();
        QVERIFY(f);
        QObject* device = backEndDevice(*f);
        QVERIFY(device);
        QVERIFY(device->setProperty("foldCase", foldCase));
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 11, QStringLiteral("button"), nodeDevice);
        command(macro, 12, 2);
        QVERIFY(f->engine->tree().addFile(file));
        QSignalSpy ran(device, SIGNAL(commandTriggered(quint64, QString)));
        QSignalSpy done(f->engine.get(), &Engine::eventProcessed);
        f->engine->triggerEvent(eventText, int(TestDeviceId), {}, 1);
        QVERIFY(done.wait(5000));
        QCOMPARE(ran.count(), runs ? 1 : 0);
    }

    void privateHostActsOnNodesAndDevices()
    {
        auto f = startWithPlugin();
        QVERIFY(f);
        auto file = build(AllContinue);
        QVERIFY(f->engine->tree().addFile(file));
        auto* p
            = static_cast<IZandor6Private*>(f->engine->queryInterface(IZandor6Private::interfaceId, nullptr));
        QVERIFY(p);
        QSignalSpy sent(f->hub.get(), &EngineHub::send);
        QVERIFY(p->enableNode(file->fileId(), 11, false));
        QVERIFY(!f->engine->tree().find(file->fileId(), 11)->enabled());
        bool updateSent = false;
        for (const auto& args : sent)
            updateSent |= args.at(1).toString() == QLatin1String("zdl.");
        QVERIFY(updateSent);
        QVERIFY(!p->enableNode(file->fileId(), 999, false));

        QCOMPARE(p->device(TestDeviceId).data(), backEndDevice(*f));
        QVERIFY(p->enableDevice(TestDeviceId, false));
        QVERIFY(!p->device(TestDeviceId));
        QVERIFY(!f->settings->enabledDevices().contains(quint64(TestDeviceId)));
        QVERIFY(p->enableDevice(TestDeviceId, true));
        QVERIFY(p->device(TestDeviceId));
        p->deref();
    }

    void shutdownDeinitialisesDevices()
    {
        auto f = startWithPlugin();
        QVERIFY(f);
        QPointer<QObject> device = backEndDevice(*f);
        QVERIFY(device);
        QVERIFY(device->property("luaHandle").toInt() >= 1);
        f->engine->shutdown();
        QVERIFY(!f->engine->pluginManager()->device(TestDeviceId, true));
        QVERIFY(!f->engine->getLua(QStringLiteral("t")));
        // The enabled set survives for the next start.
        QCOMPARE(f->settings->enabledDevices(), QList<quint64> { quint64(TestDeviceId) });
    }
};

QTEST_GUILESS_MAIN(TstNodeRuns)
#include "tst_noderuns.moc"
