// Named timers run by the real engine: start, restart, time-outs, cancel and the id list that
// the back end hands the front end.

#include "pluginengine.h"
#include "testhost.h"

#include "shared/action.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

#include <QDataStream>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace PluginEngine;

namespace
{

constexpr quint64 TimerId = 122;
enum Node : quint64 { StartNode = 11, TimeoutNode = 12, CancelNode = 13, StartCmd = 100, StopCmd = 200 };

struct TimerEngine : PluginsEngine {
    FileNodePtr file = makeFile();
    CommandNodePtr start;
    CommandNodePtr stop;
    QSignalSpy* ran = nullptr;

    TimerEngine()
        : PluginsEngine({ QStringLiteral("basictimer") }, { TimerId })
    {
        auto group = add(file, BaseNode::GroupNodeType, 2);
        testCommand(group, StartNode);
        testCommand(group, TimeoutNode);
        testCommand(group, CancelNode);
        start = addCommand(file, StartCmd, TimerId, 1);
        stop = addCommand(file, StopCmd, TimerId, 2);
        setTimer(start, QStringLiteral("T"), 20, QStringLiteral("0"));
        stop->action()->setiValue2(QStringLiteral("T"));
        if (ok && engine().tree().addFile(file))
            ran = new QSignalSpy(testDevice(), SIGNAL(commandTriggered(quint64, QString)));
    }
    ~TimerEngine() { delete ran; }

    void setTimer(CommandNodePtr node, const QString& id, int ms, const QString& repeating)
    {
        Action* a = node->action();
        a->setiValue2(id);
        a->setiValue1(QString::number(ms));
        a->setbValue1(repeating);
        a->setlValue1(StartNode);
        a->setFileGUID1(file->fileId());
        a->setlValue3(TimeoutNode);
        a->setFileGUID3(file->fileId());
        a->setlValue2(CancelNode);
        a->setFileGUID2(file->fileId());
    }
    int runNode(quint64 id)
    {
        bool found = false;
        return engine().triggerNode(file->fileId(), id, &found);
    }
    QList<quint64> ranNodes()
    {
        QList<quint64> got;
        for (const auto& args : *ran)
            got << args.at(0).toULongLong();
        ran->clear();
        return got;
    }
    QStringList ids()
    {
        auto dev = device(TimerId);
        QSignalSpy out(dev.data(), &IZandorDevice::outbound);
        dev->inbound(TimerId, 1, QByteArray());
        if (out.size() != 1 || out.at(0).at(1).toULongLong() != 2)
            return { QStringLiteral("<no answer>") };
        QStringList list;
        QDataStream in(out.at(0).at(2).toByteArray());
        in >> list;
        return list;
    }
    QStringList errors(QSignalSpy& logs)
    {
        QStringList got;
        for (const auto& args : logs)
            if (args.at(0).toInt() == IZandor6::Error)
                got << args.at(1).toString() + QStringLiteral(": ") + args.at(2).toString();
        return got;
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<quint64>)

class TstBasicTimer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QList<quint64>>(); }

    void pluginInBothRoles()
    {
        ZandorTest::TestHost host;
        QString error;
        QVERIFY2(host.loadPlugin(pluginPath(QStringLiteral("basictimer")), &error), qPrintable(error));
        for (ZandorTest::HostBase* side : { static_cast<ZandorTest::HostBase*>(host.backEnd()),
                 static_cast<ZandorTest::HostBase*>(host.frontEnd()) }) {
            auto dev = side->device(TimerId);
            QVERIFY(dev);
            QCOMPARE(dev->name(), QStringLiteral("Simple Timer"));
            QVERIFY(dev->matchEvent(5, QStringLiteral("x"), QStringLiteral("x")));
            QStringList names;
            for (const auto& action : dev->actions()) {
                int kind = 0;
                names << QStringLiteral("%1.%2 %3")
                             .arg(action->actionType())
                             .arg(action->actionSubType())
                             .arg(action->name(&kind));
                QCOMPARE(kind, 3);
            }
            QCOMPARE(names,
                QStringList({ QStringLiteral("122.1 Simple Timer/Start a timer"),
                    QStringLiteral("122.2 Simple Timer/Stop a timer") }));
        }
    }

    void oneShotStaysListed()
    {
        TimerEngine e;
        QVERIFY(e.ran);
        QCOMPARE(e.ids(), QStringList());
        QCOMPARE(e.runNode(StartCmd), 2);
        // The start node runs inside the command.
        QCOMPARE(e.ranNodes(), QList<quint64>({ StartNode }));
        QCOMPARE(e.ids(), QStringList({ QStringLiteral("T") }));
        QVERIFY(e.ran->wait(2000));
        QCOMPARE(e.ranNodes(), QList<quint64>({ TimeoutNode }));
        QVERIFY(!e.ran->wait(150));
        QCOMPARE(e.ids(), QStringList({ QStringLiteral("T") }));
        // Stop runs the cancel node and takes the id out.
        QCOMPARE(e.runNode(StopCmd), 2);
        QCOMPARE(e.ranNodes(), QList<quint64>({ CancelNode }));
        QCOMPARE(e.ids(), QStringList());
    }

    void repeatingFlag_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("repeating");
        QTest::newRow("1") << QStringLiteral("1") << true;
        QTest::newRow("5") << QStringLiteral("5") << true;
        QTest::newRow("TRUE") << QStringLiteral("TRUE") << true;
        QTest::newRow("true") << QStringLiteral("true") << false;
        QTest::newRow("0") << QStringLiteral("0") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void repeatingFlag()
    {
        QFETCH(QString, flag);
        QFETCH(bool, repeating);
        TimerEngine e;
        QVERIFY(e.ran);
        e.start->action()->setbValue1(flag);
        e.runNode(StartCmd);
        e.ranNodes();
        QVERIFY(e.ran->wait(2000));
        // A second time-out comes only from a repeating timer (20 ms apart).
        QCOMPARE(e.ran->wait(200), repeating);
        e.runNode(StopCmd);
    }

    // Edge cases of the commands, each from a fresh engine; texts as logged at level error.
    void commands_data()
    {
        QTest::addColumn<QString>("startId");
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("stopId");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<quint64>>("nodes");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QStringList>("ids");
        const QString notFound = QStringLiteral("BasicTimer: Could not find timer id T");
        QTest::newRow("start 0 cancels a running timer")
            << "T" << 5000 << "T"
            << "start,zero,start" << QList<quint64> { StartNode, CancelNode } << QStringList()
            << QStringList();
        QTest::newRow("start 0 of an unknown id")
            << "T" << 0 << "T"
            << "start" << QList<quint64> {} << QStringList { notFound } << QStringList();
        QTest::newRow("stop twice") << "T" << 5000 << "T"
                                    << "start,stop,stop" << QList<quint64> { StartNode, CancelNode }
                                    << QStringList { notFound } << QStringList();
        QTest::newRow("blanks address the bare id")
            << "  T " << 5000 << "T"
            << "start,stop" << QList<quint64> { StartNode, CancelNode } << QStringList() << QStringList();
        QTest::newRow("restart runs the start node again")
            << "T" << 5000 << "T"
            << "start,start" << QList<quint64> { StartNode, StartNode } << QStringList()
            << QStringList { "T" };
        QTest::newRow("empty id")
            << " " << 5000 << "T"
            << "start" << QList<quint64> {}
            << QStringList { "BasicTimer: Cannot use an empty string for the timer id." } << QStringList();
        QTest::newRow("stop of an unknown id keeps the list")
            << "A" << 5000 << "T"
            << "start,stop" << QList<quint64> { StartNode } << QStringList { notFound }
            << QStringList { "A" };
        QTest::newRow("no nodes") << "T" << 5000 << "T"
                                  << "nonodes,start,stop" << QList<quint64> {} << QStringList()
                                  << QStringList();
    }

    void commands()
    {
        QFETCH(QString, startId);
        QFETCH(int, ms);
        QFETCH(QString, stopId);
        QFETCH(QString, script);
        QFETCH(QList<quint64>, nodes);
        QFETCH(QStringList, logs);
        QFETCH(QStringList, ids);
        TimerEngine e;
        QVERIFY(e.ran);
        e.setTimer(e.start, startId, ms, QStringLiteral("0"));
        e.stop->action()->setiValue2(stopId);
        QSignalSpy logged(&e.engine(), &Nortavex::Engine::logSent);
        for (const QString& step : script.split(QLatin1Char(','))) {
            if (step == QLatin1String("start"))
                QCOMPARE(e.runNode(StartCmd), 2);
            else if (step == QLatin1String("stop"))
                QCOMPARE(e.runNode(StopCmd), 2);
            else if (step == QLatin1String("zero"))
                e.start->action()->setiValue1(QStringLiteral("0"));
            else if (step == QLatin1String("nonodes"))
                for (auto set : { &Action::setlValue1, &Action::setlValue2, &Action::setlValue3 })
                    (e.start->action()->*set)(0);
        }
        QCOMPARE(e.ranNodes(), nodes);
        QCOMPARE(e.errors(logged), logs);
        QCOMPARE(e.ids(), ids);
    }

    void restartUsesNewTime()
    {
        TimerEngine e;
        QVERIFY(e.ran);
        e.runNode(StartCmd);
        // Restarted with a long time: the short first time-out never comes.
        e.start->action()->setiValue1(QStringLiteral("60000"));
        e.runNode(StartCmd);
        QCOMPARE(e.ranNodes(), QList<quint64>({ StartNode, StartNode }));
        QVERIFY(!e.ran->wait(200));
    }

    void missingNodeIsLogged()
    {
        TimerEngine e;
        QVERIFY(e.ran);
        e.start->action()->setlValue3(999);
        QSignalSpy logged(&e.engine(), &Nortavex::Engine::logSent);
        e.runNode(StartCmd);
        QTRY_COMPARE(e.errors(logged), QStringList({ QStringLiteral("BasicTimer: Could not find node") }));
    }

    void frontEndDoesNothing()
    {
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(pluginPath(QStringLiteral("basictimer"))));
        auto dev = host.frontEnd()->device(TimerId);
        auto node = addCommand(makeFile(), StartCmd, TimerId, 1);
        node->action()->setiValue2(QStringLiteral("T"));
        node->action()->setiValue1(QStringLiteral("10"));
        QCOMPARE(int(dev->actions().at(0)->triggerCommand(node, EventPtr())), 2);
        // The front end's own table stays empty.
        QSignalSpy list(dev.data(), SIGNAL(workerIdList(QStringList)));
        dev->inbound(TimerId, 1, QByteArray());
        QVERIFY(!list.wait(100));
    }
};

QTEST_MAIN(TstBasicTimer)
#include "tst_basictimer.moc"
