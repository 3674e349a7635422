#include "shared/messagedispatch.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Nortavex;

class tst_MessageDispatch : public QObject
{
    Q_OBJECT
private slots:
    void routesByTopic_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<int>("signalIndex"); // -1: dropped
        QTest::newRow("core") << QStringLiteral("core.") << 0;
        QTest::newRow("lua") << QStringLiteral("lua.") << 1;
        QTest::newRow("zdl") << QStringLiteral("zdl.") << 2;
        QTest::newRow("plugin") << QStringLiteral("plugin.") << 3;
        QTest::newRow("dm") << QStringLiteral("dm.") << 4;
        QTest::newRow("kv") << QStringLiteral("kv.") << 5;
        QTest::newRow("unknown") << QStringLiteral("xyz.") << -1;
        QTest::newRow("no dot") << QStringLiteral("core") << -1;
    }

    void routesByTopic()
    {
        QFETCH(QString, topic);
        QFETCH(int, signalIndex);
        MessageDispatch dispatch;
        QList<QSignalSpy*> spies {
            new QSignalSpy(&dispatch, &MessageDispatch::coreMessage),
            new QSignalSpy(&dispatch, &MessageDispatch::luaMessage),
            new QSignalSpy(&dispatch, &MessageDispatch::zdlMessage),
            new QSignalSpy(&dispatch, &MessageDispatch::pluginMessage),
            new QSignalSpy(&dispatch, &MessageDispatch::dmMessage),
            new QSignalSpy(&dispatch, &MessageDispatch::kvMessage),
        };
        dispatch.incoming(topic, "bytes", QStringLiteral("{r}"), QStringLiteral("op"));
        for (int i = 0; i < spies.size(); ++i) {
            QCOMPARE(spies.at(i)->size(), i == signalIndex ? 1 : 0);
            if (i == signalIndex) {
                const QList<QVariant> args = spies.at(i)->first();
                QCOMPARE(args.at(0).toString(), topic);
                QCOMPARE(args.at(1).toByteArray(), QByteArray("bytes"));
                QCOMPARE(args.at(2).toString(), QStringLiteral("{r}"));
                QCOMPARE(args.at(3).toString(), QStringLiteral("op"));
            }
        }
        qDeleteAll(spies);
    }
};

QTEST_MAIN(tst_MessageDispatch)
#include "tst_messagedispatch.moc"
