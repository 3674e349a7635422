// Targeted clicks and the captured-message send action run by the real engine against probe
// windows on a private display, and their hand-over to the front end of the target's session.

#include "displayfixture.h"
#include "pluginengine.h"
#include "testhost.h"

#include "shared/commandnode.h"
#include "shared/engine.h"

#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace PluginEngine;

namespace
{
// The probe's log lines of one kind ("press"/"release" or "message"), without the window.
QStringList linesOf(ZandorTest::ProbeWindow& probe, const QStringList& kinds)
{
    QStringList got;
    for (const QString& line : probe.lines()) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() >= 2 && kinds.contains(f[0]))
            got << (QStringList { f[0] } + f.mid(2)).join(QLatin1Char(' '));
    }
    return got;
}

const QStringList clicks { QStringLiteral("press"), QStringLiteral("release") };
const QStringList messages { QStringLiteral("message") };
} // namespace

class TstReplay : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    PluginsEngine* m_engine = nullptr;
    int m_count = 0;

    CommandNodePtr command(int subType, int matchBy, const QString& text)
    {
        auto file = makeFile();
        auto node = addCommand(file, 2, 3, subType);
        node->target()->setMatchBy(matchBy);
        if (matchBy & 0x1)
            node->target()->setName(text);
        if (matchBy & 0x2)
            node->target()->setClassName(text);
        return m_engine->engine().tree().addFile(file) ? node : CommandNodePtr();
    }
    int run(CommandNodePtr node)
    {
        bool found = false;
        return m_engine->engine().triggerNode(node->fileId(), node->id(), &found);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QSharedPointer<Nortavex::Event>>("QSharedPointer<Nortavex::Event>");
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        m_engine = new PluginsEngine({ QStringLiteral("eventcapture") }, { 3 });
        QVERIFY(m_engine->ok);
    }

    void cleanupTestCase() { delete m_engine; }

    // Posted button messages reach the window as presses and releases at the client point, the
    // held keys as modifiers (Control 4) and the released button in the release's state.
    void targetedClicks_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("left 10,20") << 3 << "10"
                                    << "0" << QStringList { "press 1 10 20 0", "release 1 10 20 256" };
        QTest::newRow("right") << 4 << "10"
                               << "0" << QStringList { "press 3 10 20 0", "release 3 10 20 1024" };
        QTest::newRow("left double") << 5 << "10"
                                     << "0"
                                     << QStringList { "press 1 10 20 0", "release 1 10 20 256",
                                            "press 1 10 20 0", "release 1 10 20 256" };
        QTest::newRow("middle double with Control") << 12 << "10"
                                                    << "8"
                                                    << QStringList { "press 2 10 20 4", "release 2 10 20 516",
                                                           "press 2 10 20 4", "release 2 10 20 516" };
        QTest::newRow("x 70000 keeps the low 16 bits")
            << 11 << "70000"
            << "0" << QStringList { "press 2 4464 20 0", "release 2 4464 20 512" };
        QTest::newRow("Shift on a right double") << 6 << "10"
                                                 << "4"
                                                 << QStringList { "press 3 10 20 1", "release 3 10 20 1025",
                                                        "press 3 10 20 1", "release 3 10 20 1025" };
    }

    void targetedClicks()
    {
        QFETCH(int, subType);
        QFETCH(QString, x);
        QFETCH(QString, keys);
        QFETCH(QStringList, expected);
        const QString title = QStringLiteral("Click Probe %1").arg(++m_count);
        ZandorTest::ProbeWindow probe(m_display);
        QVERIFY(probe.start({ QStringLiteral("--title=") + title }));
        auto node = command(subType, 0x1, title);
        node->action()->setiValue1(x);
        node->action()->setiValue2(QStringLiteral("20"));
        node->action()->setiValue3(keys);
        QCOMPARE(run(node), 2);
        QTRY_COMPARE(linesOf(probe, clicks), expected);
        for (const QString& line : probe.lines())
            if (line.startsWith(QLatin1String("press")))
                QCOMPARE(line.section(QLatin1Char(' '), 1, 1).toUInt(), probe.window());
    }

    // Every matched window gets the whole sequence.
    void clickReachesEveryMatch()
    {
        const QString wmClass = QStringLiteral("twinprobe%1").arg(++m_count);
        ZandorTest::ProbeWindow first(m_display);
        ZandorTest::ProbeWindow second(m_display);
        QVERIFY(first.start({ QStringLiteral("--class=") + wmClass }));
        QVERIFY(second.start({ QStringLiteral("--class=") + wmClass }));
        auto node = command(3, 0x2, wmClass);
        node->action()->setiValue1(QStringLiteral("5"));
        node->action()->setiValue2(QStringLiteral("6"));
        QCOMPARE(run(node), 2);
        const QStringList expected { "press 1 5 6 0", "release 1 5 6 256" };
        QTRY_COMPARE(linesOf(first, clicks), expected);
        QTRY_COMPARE(linesOf(second, clicks), expected);
    }

    // Message, wParam, lParam and delivery from the text fields; a delivery other than 0 and 1
    // sends nothing, which the next message (always sent) shows.
    void sendAction_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("delivery");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("WM_COMMAND 5 posted")
            << QStringList { "273", "5", "0" } << "1" << QStringList { "message 273 5 0" };
        QTest::newRow("sent") << QStringList { "1234", "7", "8" } << "0"
                              << QStringList { "message 1234 7 8" };
        QTest::newRow("empty delivery sends")
            << QStringList { "1234", "1", "2" } << "" << QStringList { "message 1234 1 2" };
        QTest::newRow("lParam -1 has all bits")
            << QStringList { "1234", "0", "-1" } << "1" << QStringList { "message 1234 0 -1" };
        QTest::newRow("text reads 0")
            << QStringList { "abc", "", "x" } << "1" << QStringList { "message 0 0 0" };
        QTest::newRow("high bits of the id dropped")
            << QStringList { "4294968530", "3", "4" } << "1" << QStringList { "message 1234 3 4" };
        QTest::newRow("delivery 2 sends nothing") << QStringList { "273", "5", "0" } << "2" << QStringList();
    }

    void sendAction()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, delivery);
        QFETCH(QStringList, expected);
        const QString title = QStringLiteral("Message Probe %1").arg(++m_count);
        ZandorTest::ProbeWindow probe(m_display);
        QVERIFY(probe.start({ QStringLiteral("--title=") + title }));
        auto node = command(10, 0x1, title);
        node->action()->setsValue1(fields.at(0));
        node->action()->setsValue2(fields.at(1));
        node->action()->setsValue3(fields.at(2));
        node->action()->setiValue1(delivery);
        QCOMPARE(run(node), 2);
        auto marker = command(10, 0x1, title);
        marker->action()->setsValue1(QStringLiteral("4321"));
        marker->action()->setiValue1(QStringLiteral("1"));
        QCOMPARE(run(marker), 2);
        QTRY_COMPARE(linesOf(probe, messages), expected + QStringList { "message 4321 0 0" });
    }

    // A target naming a session: the back end sends nothing and the front end of that session
    // replays it.
    void sessionGoesToItsFrontEnd_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("send action") << 10 << messages << QStringList { "message 273 5 0" };
        QTest::newRow("left click") << 3 << clicks << QStringList { "press 1 1 0 0", "release 1 1 0 256" };
    }

    void sessionGoesToItsFrontEnd()
    {
        QFETCH(int, subType);
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, expected);
        const QString title = QStringLiteral("Session Probe %1").arg(++m_count);
        ZandorTest::ProbeWindow probe(m_display);
        QVERIFY(probe.start({ QStringLiteral("--title=") + title }));
        ZandorTest::TestHost host;
        host.addFrontEnd(QStringLiteral("other|user"));
        QVERIFY(host.loadPlugin(pluginPath(QStringLiteral("eventcapture"))));
        auto file = makeFile();
        auto node = addCommand(file, 2, 3, subType);
        node->target()->setMatchBy(0x1);
        node->target()->setName(title);
        node->target()->setSession(QStringLiteral("other|user"));
        node->action()->setsValue1(QStringLiteral("273"));
        node->action()->setsValue2(QStringLiteral("5"));
        // Post for the send action; x 1 for the click.
        node->action()->setiValue1(QStringLiteral("1"));
        QVERIFY(host.addFile(file));
        QSignalSpy sent(host.backEnd(), &ZandorTest::BackEndHost::frontEndTriggerSent);
        IZandorAction* action = nullptr;
        for (const auto& a : host.backEnd()->device(3)->actions())
            if (a->actionSubType() == subType)
                action = a.data();
        QVERIFY(action);
        QCOMPARE(int(action->triggerCommand(node, EventPtr())), 2);
        QTRY_COMPARE(sent.size(), 1);
        QCOMPARE(sent.first().at(3).toString(), QStringLiteral("other|user"));
        QVERIFY(sent.first().at(4).toByteArray().isEmpty());
        QTRY_COMPARE(linesOf(probe, kinds), expected);
    }
};

QTEST_MAIN(TstReplay)
#include "tst_replay.moc"
