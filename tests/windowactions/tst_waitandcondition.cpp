// The wait action resuming a macro in the real engine, and the window condition: its local tests
// on probe windows, the remote test over the channel, and the age at which a silent session goes.

#include "desktopcheck.h"
#include "pluginengine.h"
#include "testhost.h"

#include "desktop/findwindows.h"
#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/engine.h"
#include "winconditionalaction.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace PluginEngine;

namespace
{
// The condition with a clock the test sets.
class ClockedCondition : public WinConditionalAction
{
public:
    using WinConditionalAction::WinConditionalAction;
    QDateTime clock = QDateTime::currentDateTime();

protected:
    QDateTime now() const override { return clock; }
};

QByteArray message(qint32 kind, const QString& text = QString(), bool withText = false)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << kind;
    if (withText)
        out << text;
    return bytes;
}

int waiters(QSharedPointer<IZandorAction> wait)
{
    int count = 0;
    for (QObject* child : dynamic_cast<QObject*>(wait.data())->children())
        count += QLatin1String(child->metaObject()->className()) == QLatin1String("WaitAction");
    return count;
}
} // namespace

class TstWaitAndCondition : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    PluginsEngine* m_engine = nullptr;

    // Macro 10 on the event: the wait (11), then test command 12.
    CommandNodePtr waitMacro(const QString& event, const QString& title, int timeoutMs, bool topmost)
    {
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 9, event);
        auto wait = addCommand(macro, 11, 1, 18);
        wait->action()->setiValue1(QString::number(timeoutMs));
        wait->target()->setMatchBy(0x1);
        wait->target()->setName(title);
        wait->target()->setTopmost(topmost);
        testCommand(macro, 12);
        return m_engine->engine().tree().addFile(file) ? wait : CommandNodePtr();
    }
    QSharedPointer<IZandorAction> action(quint64 device, int index)
    {
        return m_engine->device(device)->actions().at(index);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        m_engine = new PluginsEngine({ QStringLiteral("windowactions") }, { 1, 193, 212, 112 });
        QVERIFY(m_engine->ok);
    }

    void cleanupTestCase() { delete m_engine; }

    void waitResumesWhenTheWindowAppears()
    {
        QVERIFY(waitMacro(QStringLiteral("late"), QStringLiteral("Late Probe"), 10000, false));
        QSignalSpy ran(m_engine->testDevice(), SIGNAL(commandTriggered(quint64, QString)));
        QSignalSpy done(&m_engine->engine(), &Nortavex::Engine::eventProcessed);
        m_engine->engine().triggerEvent(QStringLiteral("late"), 1, {}, 1);
        QVERIFY(done.wait(5000));
        QCOMPARE(ran.size(), 0);
        auto wait = action(1, 16);
        QCOMPARE(waiters(wait), 1);
        ZandorTest::ProbeWindow probe(m_display);
        QVERIFY(probe.start({ QStringLiteral("--title=Late Probe") }));
        QVERIFY(ran.wait(5000));
        QCOMPARE(ran.first().first().toULongLong(), quint64(12));
        // The waiter is gone once it has fired.
        QTRY_COMPARE(waiters(wait), 0);
    }

    void waitWithTopmostLastsTheTimeOut()
    {
        ZandorTest::ProbeWindow probe(m_display);
        QVERIFY(probe.start({ QStringLiteral("--title=Present") }));
        QVERIFY(waitMacro(QStringLiteral("topmost"), QStringLiteral("Present"), 300, true));
        QSignalSpy ran(m_engine->testDevice(), SIGNAL(commandTriggered(quint64, QString)));
        QElapsedTimer clock;
        clock.start();
        m_engine->engine().triggerEvent(QStringLiteral("topmost"), 1, {}, 1);
        // An existing window does not end a topmost wait: only the time-out does.
        QVERIFY(ran.wait(5000));
        QVERIFY(clock.elapsed() >= 250);
        QTRY_COMPARE(waiters(action(1, 16)), 0);
    }

    void waitOutsideAMacroContinues()
    {
        auto file = makeFile();
        auto wait = addCommand(file, 11, 1, 18);
        QVERIFY(m_engine->engine().tree().addFile(file));
        QCOMPARE(int(action(1, 16)->triggerCommand(wait, EventPtr())), 2);
    }

    void condition_data()
    {
        QTest::addColumn<QString>("test");
        QTest::addColumn<QString>("invert");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("result");
        QTest::newRow("exists") << "1"
                                << "0"
                                << "Cond A" << true;
        QTest::newRow("exists, inverted") << "1"
                                          << "1"
                                          << "Cond A" << false;
        QTest::newRow("missing") << "1"
                                 << "0"
                                 << "Nobody" << false;
        QTest::newRow("missing, inverted TRUE") << "1"
                                                << "TRUE"
                                                << "Nobody" << true;
        QTest::newRow("missing, inverted tRuE") << "1"
                                                << "tRuE"
                                                << "Nobody" << true;
        QTest::newRow("missing, inverted 2") << "1"
                                             << "2"
                                             << "Nobody" << true;
        QTest::newRow("missing, yes is no inversion") << "1"
                                                      << "yes"
                                                      << "Nobody" << false;
        QTest::newRow("foreground") << "2"
                                    << "0"
                                    << "Cond B" << true;
        QTest::newRow("not foreground") << "2"
                                        << "0"
                                        << "Cond A" << false;
        QTest::newRow("not foreground, inverted") << "2"
                                                  << "1"
                                                  << "Cond A" << true;
        QTest::newRow("invalid test") << "3"
                                      << "1"
                                      << "Cond A" << false;
    }

    void condition()
    {
        QFETCH(QString, test);
        QFETCH(QString, invert);
        QFETCH(QString, title);
        QFETCH(bool, result);
        ZandorTest::ProbeWindow a(m_display);
        QVERIFY(a.start({ QStringLiteral("--title=Cond A") }));
        ZandorTest::ProbeWindow b(m_display);
        QVERIFY(b.start({ QStringLiteral("--title=Cond B") }));
        QVERIFY(DesktopCheck::tool(m_display,
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(b.window()) }));
        auto node = BaseNode::create(BaseNode::ConditionalNodeType).staticCast<ConditionalNode>();
        node->action()->setiValue1(test);
        node->action()->setbValue1(invert);
        node->target()->setMatchBy(0x1);
        node->target()->setName(title);
        QCOMPARE(action(193, 0)->testConditional(node, EventPtr()), result);
    }

    // A target of another session goes to that session's front end, which answers on the channel.
    void remoteTest()
    {
        ZandorTest::TestHost host;
        ClockedCondition condition(host.backEnd());
        // The far front end: answers requests with true.
        connect(&condition, &WinConditionalAction::outbound, &condition,
            [&condition](quint64, quint64, QByteArray bytes) {
                QDataStream in(bytes);
                qint32 kind = -1;
                in >> kind;
                if (kind != WinConditionalAction::Request)
                    return;
                QByteArray reply;
                QDataStream out(&reply, QIODevice::WriteOnly);
                out << qint32(WinConditionalAction::Reply) << true;
                QMetaObject::invokeMethod(
                    &condition, [&condition, reply] { condition.inbound(193, 1, reply); },
                    Qt::QueuedConnection);
            });
        auto node = BaseNode::create(BaseNode::ConditionalNodeType).staticCast<ConditionalNode>();
        node->action()->setiValue1(QStringLiteral("1"));
        node->target()->setMatchBy(0x101);
        node->target()->setName(QStringLiteral("Nobody here"));
        node->target()->setSession(QStringLiteral("far|away"));
        // Unknown session: false at once.
        QVERIFY(!condition.testConditional(node, EventPtr()));
        condition.inbound(193, 1, message(WinConditionalAction::Pong, QStringLiteral("far|away"), true));
        QCOMPARE(condition.sessions(), QStringList { QStringLiteral("far|away") });
        QVERIFY(condition.testConditional(node, EventPtr()));
    }

    void remoteWithoutReply()
    {
        ZandorTest::TestHost host;
        ClockedCondition condition(host.backEnd());
        condition.inbound(193, 1, message(WinConditionalAction::Pong, QStringLiteral("far|away"), true));
        auto node = BaseNode::create(BaseNode::ConditionalNodeType).staticCast<ConditionalNode>();
        node->action()->setiValue1(QStringLiteral("1"));
        node->action()->setbValue1(QStringLiteral("1"));
        node->target()->setMatchBy(0x101);
        node->target()->setSession(QStringLiteral("far|away"));
        QSignalSpy sent(&condition, &WinConditionalAction::outbound);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!condition.testConditional(node, EventPtr()));
        QVERIFY(clock.elapsed() >= 1900);
        QVERIFY(!sent.isEmpty());
    }

    void silentSessionExpires()
    {
        ZandorTest::TestHost host;
        ClockedCondition condition(host.backEnd());
        const QDateTime start = condition.clock;
        condition.inbound(193, 1, message(WinConditionalAction::Pong, QStringLiteral("s|u"), true));
        condition.clock = start.addSecs(65);
        condition.ping();
        QCOMPARE(condition.sessions(), QStringList { QStringLiteral("s|u") });
        condition.clock = start.addSecs(66);
        condition.ping();
        QVERIFY(condition.sessions().isEmpty());
    }

    // A front end announces itself at once and answers each ping; requests for another session
    // get no answer.
    void frontEndHalf()
    {
        ZandorTest::TestHost host;
        WinConditionalAction condition(host.frontEnd());
        QSignalSpy sent(&condition, &WinConditionalAction::outbound);
        QVERIFY(sent.wait(1000));
        condition.inbound(193, 1, message(WinConditionalAction::Ping));
        QCOMPARE(sent.size(), 2);
        QDataStream in(sent.last().at(2).toByteArray());
        qint32 kind = -1;
        QString session;
        in >> kind >> session;
        QCOMPARE(kind, qint32(WinConditionalAction::Pong));
        QCOMPARE(session, FindWindows::currentSession());
        QByteArray request;
        QDataStream out(&request, QIODevice::WriteOnly);
        Action a;
        Target t;
        t.setSession(QStringLiteral("other|session"));
        out << qint32(WinConditionalAction::Request) << a << t;
        condition.inbound(193, 1, request);
        QCOMPARE(sent.size(), 2);
    }
};

QTEST_MAIN(TstWaitAndCondition)
#include "tst_waitandcondition.moc"
