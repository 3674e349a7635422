// The core actions' window tests (exists, check box checked, foreground) in the real engine on
// probe windows, their hand-over to a session's front end, and their editor.

#include "desktopcheck.h"
#include "pluginengine.h"
#include "testhost.h"

#include "commonui/nodepickerframe.h"
#include "shared/commandnode.h"
#include "shared/engine.h"

#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace PluginEngine;

Q_DECLARE_METATYPE(QList<quint64>)

class TstWindowConditions : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    PluginsEngine* m_engine = nullptr;

    // The test in node 10 aimed at the target; test commands 21 (holds) and 22 (does not).
    QList<quint64> run(
        int subType, int matchBy, const QString& name, const QString& className, const QString& childClass)
    {
        auto file = makeFile();
        auto node = addCommand(file, 10, 4, subType);
        node->target()->setMatchBy(matchBy);
        node->target()->setName(name);
        node->target()->setClassName(className);
        node->target()->setChildClassName(childClass);
        auto group = add(file, BaseNode::GroupNodeType, 20);
        testCommand(group, 21);
        testCommand(group, 22);
        node->action()->setFileGUID1(file->fileId());
        node->action()->setlValue1(21);
        node->action()->setFileGUID2(file->fileId());
        node->action()->setlValue2(22);
        if (!m_engine->engine().tree().addFile(file))
            return { 999 };
        QSignalSpy ran(m_engine->testDevice(), SIGNAL(commandTriggered(quint64, QString)));
        bool found = false;
        m_engine->engine().triggerNode(file->fileId(), 10, &found);
        QList<quint64> got;
        for (const auto& args : ran)
            got << args.at(0).toULongLong();
        return got;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QList<quint64>>();
        qRegisterMetaType<QSharedPointer<Nortavex::Event>>();
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        m_engine = new PluginsEngine({ QStringLiteral("zandoractions") }, { 4 });
        QVERIFY(m_engine->ok);
    }

    void cleanupTestCase() { delete m_engine; }

    void exists()
    {
        ZandorTest::ProbeWindow a(m_display);
        QVERIFY(a.start({ QStringLiteral("--title=Twice"), QStringLiteral("--class=CondTwin") }));
        ZandorTest::ProbeWindow b(m_display);
        QVERIFY(b.start({ QStringLiteral("--title=Twice"), QStringLiteral("--class=CondTwin") }));
        // Two matches run the first node once.
        QCOMPARE(run(13, 0x2, QString(), QStringLiteral("CondTwin"), QString()), QList<quint64> { 21 });
        QCOMPARE(run(13, 0x2, QString(), QStringLiteral("Nobody"), QString()), QList<quint64> { 22 });
    }

    void checkBoxes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<quint64>("node");
        QTest::newRow("third of three ticked")
            << QStringList { "--check=A", "--check=B", "--check=C:1" } << quint64(21);
        QTest::newRow("none ticked") << QStringList { "--check=A", "--check=B", "--check=C" } << quint64(22);
        QTest::newRow("ticked but silent") << QStringList { "--check=A:1", "--silent" } << quint64(22);
    }

    void checkBoxes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(quint64, node);
        ZandorTest::ProbeWindow probe(m_display);
        QVERIFY(probe.start(QStringList { QStringLiteral("--class=CheckProbe") } + arguments));
        QCOMPARE(run(16, 0x82, QString(), QStringLiteral("CheckProbe"), QStringLiteral("Button")),
            QList<quint64> { node });
    }

    void foreground()
    {
        ZandorTest::ProbeWindow a(m_display);
        QVERIFY(a.start({ QStringLiteral("--title=Front A"), QStringLiteral("--button=Press") }));
        ZandorTest::ProbeWindow b(m_display);
        QVERIFY(b.start({ QStringLiteral("--title=Front B") }));
        QVERIFY(DesktopCheck::tool(m_display,
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(a.window()) }));
        QTRY_COMPARE(DesktopCheck::activeWindow(m_display), a.window());
        QCOMPARE(run(17, 0x1, QStringLiteral("Front A"), QString(), QString()), QList<quint64> { 21 });
        QCOMPARE(run(17, 0x1, QStringLiteral("Front B"), QString(), QString()), QList<quint64> { 22 });
        // A child window of the foreground window is not the foreground window.
        QCOMPARE(run(17, 0x81, QStringLiteral("Front A"), QString(), QStringLiteral("Button")),
            QList<quint64> { 22 });
    }

    void sessionForwards()
    {
        ZandorTest::TestHost host;
        host.addFrontEnd(QStringLiteral("desk|user"));
        QVERIFY(host.loadPlugin(pluginPath(QStringLiteral("zandoractions"))));
        auto node = addCommand(makeFile(), 10, 4, 13);
        node->target()->setSession(QStringLiteral("desk|user"));
        QSignalSpy sent(host.backEnd(), &ZandorTest::BackEndHost::frontEndTriggerSent);
        QSharedPointer<IZandorAction> exists;
        for (const auto& a : host.backEnd()->device(4)->actions())
            if (a->actionSubType() == 13)
                exists = a;
        QCOMPARE(int(exists->triggerCommand(node, EventPtr())), 2);
        QTRY_COMPARE(sent.size(), 1);
        QCOMPARE(sent.first().at(3).toString(), QStringLiteral("desk|user"));
    }

    void editor_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("trueText");
        QTest::addColumn<QString>("falseText");
        QTest::newRow("13") << 13 << "Window Exists"
                            << "Window does not Exists";
        QTest::newRow("16") << 16 << "Checkbox checked"
                            << "Checkbox not checked";
        QTest::newRow("17") << 17 << "Window is foreground"
                            << "Window is not foreground";
    }

    void editor()
    {
        QFETCH(int, subType);
        QFETCH(QString, trueText);
        QFETCH(QString, falseText);
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(pluginPath(QStringLiteral("zandoractions"))));
        QSharedPointer<IZandorAction> action;
        for (const auto& a : host.frontEnd()->device(4)->actions())
            if (a->actionSubType() == subType)
                action = a;
        auto node = addCommand(makeFile(), 10, 4, subType);
        QWidget parent;
        QWidget* editor = action->createUI(&parent, node);
        QVERIFY(editor);
        auto* trueLink = editor->findChild<NodePickerFrame*>(QStringLiteral("trueLink"));
        auto* falseLink = editor->findChild<NodePickerFrame*>(QStringLiteral("falseLink"));
        QCOMPARE(trueLink->buttonText(), trueText);
        QCOMPARE(falseLink->buttonText(), falseText);
        trueLink->pick(QStringLiteral("{f}"), 5);
        falseLink->pick(QStringLiteral("{g}"), 6);
        QCOMPARE(node->action()->lValue1(), quint64(5));
        QCOMPARE(node->action()->fileGUID2(), QStringLiteral("{g}"));
        // A node of another kind gets no editor.
        QVERIFY(!action->createUI(&parent, BaseNode::create(BaseNode::ConditionalNodeType)));
    }
};

QTEST_MAIN(TstWindowConditions)
#include "tst_windowconditions.moc"
