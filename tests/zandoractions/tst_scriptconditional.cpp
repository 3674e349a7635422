// The script condition in a conditional node of the engine: only a Lua true holds, failures are
// logged once each, and the Lua stack is left empty.

#include "actionsfixture.h"

#include "script/ilua.h"
#include "shared/conditionalnode.h"

#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace ActionsFixture;

Q_DECLARE_METATYPE(QList<quint64>)

class TstScriptConditional : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QList<quint64>>(); }

    void results_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QList<quint64>>("commands");
        QTest::addColumn<QString>("logSource");
        const QString none;
        QTest::newRow("true") << "return true" << QList<quint64> { 21, 12 } << none;
        QTest::newRow("false") << "return false" << QList<quint64> { 12 } << none;
        QTest::newRow("one") << "return 1" << QList<quint64> { 12 } << none;
        QTest::newRow("text") << "return 'x'" << QList<quint64> { 12 } << none;
        QTest::newRow("nil") << "return nil" << QList<quint64> { 12 } << none;
        QTest::newRow("nothing") << "local a = 1" << QList<quint64> { 12 } << none;
        QTest::newRow("two results") << "return true, false" << QList<quint64> { 21, 12 } << none;
        QTest::newRow("parse error") << "return (" << QList<quint64> { 12 } << "Script Conditional / Parse";
        QTest::newRow("run-time error")
            << "error('boom')" << QList<quint64> { 12 } << "Script Conditional / PCall";
    }

    void results()
    {
        QFETCH(QString, code);
        QFETCH(QList<quint64>, commands);
        QFETCH(QString, logSource);
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = makeFile();
        auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(m10, 9, QStringLiteral("go"));
        auto condition = add(m10, BaseNode::ConditionalNodeType, 11).staticCast<ConditionalNode>();
        condition->setActionType(ActionsId);
        condition->setActionSubType(53);
        condition->action()->setsValue1(code);
        testCommand(condition, 21);
        testCommand(m10, 12);
        QVERIFY(e.engine().tree().addFile(file));
        QList<QVariantList> logs;
        QCOMPARE(e.run(QStringLiteral("go"), &logs), commands);
        QCOMPARE(logs.size(), logSource.isEmpty() ? 0 : 1);
        if (!logSource.isEmpty()) {
            QCOMPARE(logs.first().at(1).toString(), logSource);
            QCOMPARE(logs.first().at(4).toULongLong(), quint64(11));
        }
        auto lua = e.engine().getLua(QStringLiteral("test"));
        QVERIFY(lua);
        QCOMPARE(lua_gettop(lua->state()), 0);
    }
};

QTEST_MAIN(TstScriptConditional)
#include "tst_scriptconditional.moc"
