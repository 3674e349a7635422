// The Lua script action in the engine: a boolean result picks the node to run, other results run
// nothing, and compile and run-time errors reach the host log with their source.

#include "actionsfixture.h"

#include "script/chunkcache.h"

#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace ActionsFixture;

Q_DECLARE_METATYPE(QList<quint64>)

namespace
{

constexpr int ScriptSubType = 34;

// Macro 10 runs on "go": script 11, then test command 12. Macro 20 holds command 21 (the true
// branch), macro 30 holds command 31 (the false branch).
FileNodePtr build(const QString& code, quint64 trueNode = 20)
{
    auto file = makeFile();
    auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
    addEvent(m10, 9, QStringLiteral("go"));
    auto script = actionCommand(m10, 11, ScriptSubType);
    script->setName(QStringLiteral("my script"));
    script->action()->setsValue1(code);
    script->action()->setFileGUID1(file->fileId());
    script->action()->setlValue1(trueNode);
    script->action()->setFileGUID2(file->fileId());
    script->action()->setlValue2(30);
    testCommand(m10, 12);
    testCommand(add(file, BaseNode::MacroCommandNodeType, 20), 21);
    testCommand(add(file, BaseNode::MacroCommandNodeType, 30), 31);
    return file;
}

} // namespace

class TstScriptAction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QList<quint64>>(); }

    void results_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<quint64>("trueNode");
        QTest::addColumn<QList<quint64>>("commands");
        QTest::addColumn<QString>("logSource");
        QTest::addColumn<QString>("logMessage");
        const QString none;
        QTest::newRow("true") << "return true" << quint64(20) << QList<quint64> { 21, 12 } << none << none;
        QTest::newRow("false") << "return false" << quint64(20) << QList<quint64> { 31, 12 } << none << none;
        QTest::newRow("computed") << "local a = 2\nreturn a * 2 == 4" << quint64(20)
                                  << QList<quint64> { 21, 12 } << none << none;
        QTest::newRow("number") << "return 1" << quint64(20) << QList<quint64> { 12 } << none << none;
        QTest::newRow("string") << "return 'true'" << quint64(20) << QList<quint64> { 12 } << none << none;
        QTest::newRow("nil") << "return nil" << quint64(20) << QList<quint64> { 12 } << none << none;
        QTest::newRow("nothing") << "local x = 1" << quint64(20) << QList<quint64> { 12 } << none << none;
        QTest::newRow("empty") << "" << quint64(20) << QList<quint64> { 12 } << none << none;
        QTest::newRow("syntax error")
            << "return (" << quint64(20) << QList<quint64> { 12 } << "Script Action - Parse" << none;
        QTest::newRow("runtime error")
            << "error('boom')" << quint64(20) << QList<quint64> { 12 } << "Script Action - PCall"
            << "boom";
        QTest::newRow("true node missing")
            << "return true" << quint64(77) << QList<quint64> { 12 } << "Zandor Actions / Script"
            << "Could not find 'true' node.";
    }

    void results()
    {
        QFETCH(QString, code);
        QFETCH(quint64, trueNode);
        QFETCH(QList<quint64>, commands);
        QFETCH(QString, logSource);
        QFETCH(QString, logMessage);
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = build(code, trueNode);
        QVERIFY(e.engine().tree().addFile(file));

        QList<QVariantList> logs;
        QCOMPARE(e.run(QStringLiteral("go"), &logs), commands);
        if (logSource.isEmpty()) {
            QCOMPARE(logs.size(), 0);
            return;
        }
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().at(0).toInt(), int(IZandor6::Error));
        QCOMPARE(logs.first().at(1).toString(), logSource);
        QVERIFY(!logs.first().at(2).toString().isEmpty());
        if (!logMessage.isEmpty())
            QVERIFY2(logs.first().at(2).toString().contains(logMessage),
                qPrintable(logs.first().at(2).toString()));
        QCOMPARE(logs.first().at(3).toString(), file->fileId());
        QCOMPARE(logs.first().at(4).toULongLong(), quint64(11));
    }

    // The chosen node runs while the script still holds the Lua state; a script inside it must
    // still run on the same thread.
    void nestedScriptRuns()
    {
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = build(QStringLiteral("return true"));
        auto m20 = file->childNodes().at(1);
        auto inner = actionCommand(m20, 22, ScriptSubType);
        inner->action()->setsValue1(QStringLiteral("return false"));
        inner->action()->setFileGUID2(file->fileId());
        inner->action()->setlValue2(30);
        QVERIFY(e.engine().tree().addFile(file));
        QList<QVariantList> logs;
        QCOMPARE(e.run(QStringLiteral("go"), &logs), (QList<quint64> { 21, 31, 12 }));
        QCOMPARE(logs.size(), 0);
    }

    // The compiled chunk is kept per node: a new text, a new state or a script that changed its
    // own environment must each behave as a fresh compile would, and a removed node's chunk goes.
    void keptChunkFollowsItsNode()
    {
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = build(QStringLiteral("runs = (runs or 0) + 1\nsetfenv(1, {})\nreturn true"));
        QVERIFY(e.engine().tree().addFile(file));
        auto script = e.engine().tree().find(file->fileId(), 11).staticCast<CommandNode>();
        QVERIFY(script);
        QCOMPARE(e.run(QStringLiteral("go")), (QList<quint64> { 21, 12 }));
        QCOMPARE(e.run(QStringLiteral("go")), (QList<quint64> { 21, 12 }));
        auto globalRuns = [&e]() {
            auto lua = e.engine().lua().holder(QStringLiteral("test"));
            lua_getglobal(lua->state(), "runs");
            const int n = int(lua_tonumber(lua->state(), -1));
            lua_pop(lua->state(), 1);
            return n;
        };
        QCOMPARE(globalRuns(), 2);

        script->action()->setsValue1(QStringLiteral("return false"));
        QCOMPARE(e.run(QStringLiteral("go")), (QList<quint64> { 31, 12 }));
        script->action()->setsValue1(QStringLiteral("return ("));
        QList<QVariantList> logs;
        QCOMPARE(e.run(QStringLiteral("go"), &logs), QList<quint64> { 12 });
        QCOMPARE(logs.size(), 1);
        script->action()->setsValue1(QStringLiteral("return true"));

        QVERIFY(e.engine().resetLua());
        QCOMPARE(e.run(QStringLiteral("go")), (QList<quint64> { 21, 12 }));
        QCOMPARE(globalRuns(), 0);
        auto chunks = [&e]() {
            auto lua = e.engine().lua().holder(QStringLiteral("test"));
            return Script::ChunkCache::size(lua->state());
        };
        QCOMPARE(chunks(), 1);
        script->detach();
        script.reset();
        QCOMPARE(chunks(), 0);
    }

    // The Lua state is the engine's own: a global set by one run is seen by the next.
    void sharesEngineState()
    {
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = build(QStringLiteral("counter = (counter or 0) + 1\nreturn counter == 2"));
        QVERIFY(e.engine().tree().addFile(file));
        QCOMPARE(e.run(QStringLiteral("go")), (QList<quint64> { 31, 12 }));
        QCOMPARE(e.run(QStringLiteral("go")), (QList<quint64> { 21, 12 }));
    }
};

QTEST_MAIN(TstScriptAction)
#include "tst_scriptaction.moc"
