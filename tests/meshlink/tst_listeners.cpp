#include "meshlink/controller.h"
#include "meshlink/listeners/applicationcommandlistener.h"
#include "meshlink/listeners/applicationcontrollerupdatehandler.h"
#include "meshlink/listeners/replicationsenddatahandler.h"
#include "meshlink/serialapi/nodeinfo.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Meshlink;

class TstListeners : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void applicationCommand_data();
    void applicationCommand();
    void controllerUpdate_data();
    void controllerUpdate();
    void replication_data();
    void replication();
    void commandClassList_data();
    void commandClassList();
};

void TstListeners::applicationCommand_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("node");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("basic report") << int(Framing::SOF) << QByteArray::fromHex("0004000703 2503ff") << true
                                  << 7 << QByteArray::fromHex("2503ff");
    QTest::newRow("length says more than there is")
        << int(Framing::SOF) << QByteArray::fromHex("0004000705 2503ff") << true << 7
        << QByteArray::fromHex("2503ff");
    QTest::newRow("other function") << int(Framing::SOF) << QByteArray::fromHex("0013000703 2503ff") << false
                                    << 0 << QByteArray();
    QTest::newRow("too short") << int(Framing::SOF) << QByteArray::fromHex("00040007") << false << 0
                               << QByteArray();
    QTest::newRow("ack") << int(Framing::ACK) << QByteArray() << false << 0 << QByteArray();
}

void TstListeners::applicationCommand()
{
    QFETCH(int, type);
    QFETCH(QByteArray, payload);
    QFETCH(bool, taken);
    QFETCH(int, node);
    QFETCH(QByteArray, data);
    ApplicationCommandListener listener;
    QSignalSpy spy(&listener, &ApplicationCommandListener::message);
    QCOMPARE(listener.receive(Framing::FrameTypes(type), payload), taken);
    QCOMPARE(spy.count(), taken ? 1 : 0);
    if (taken) {
        QCOMPARE(spy.at(0).at(0).value<Framing::FrameDirection>(), Framing::REQUEST);
        QCOMPARE(int(spy.at(0).at(1).value<quint8>()), node);
        QCOMPARE(spy.at(0).at(2).toByteArray(), data);
    }
}

void TstListeners::controllerUpdate_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("node");
    QTest::newRow("deleted") << QByteArray::fromHex("0049200900") << true << "deleted" << 9;
    QTest::newRow("node info") << QByteArray::fromHex("0049840506041001 2586") << true << "info" << 5;
    QTest::newRow("node added") << QByteArray::fromHex("0049400606041001 25") << true << "arrived" << 6;
    QTest::newRow("request failed is not taken") << QByteArray::fromHex("0049810000") << false << "" << 0;
    QTest::newRow("response is not taken") << QByteArray::fromHex("0149200900") << false << "" << 0;
    QTest::newRow("node info too short") << QByteArray::fromHex("00498405060410") << false << "" << 0;
}

void TstListeners::controllerUpdate()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, taken);
    QFETCH(QString, signal);
    QFETCH(int, node);
    ApplicationControllerUpdateHandler handler;
    QSignalSpy deleted(&handler, &ApplicationControllerUpdateHandler::nodeDeleted);
    QSignalSpy info(&handler, &ApplicationControllerUpdateHandler::nodeInfo);
    QSignalSpy arrived(&handler, &ApplicationControllerUpdateHandler::nodeArrived);
    QCOMPARE(handler.receive(Framing::SOF, payload), taken);
    QCOMPARE(deleted.count(), signal == QLatin1String("deleted") ? 1 : 0);
    QCOMPARE(info.count(), signal == QLatin1String("info") ? 1 : 0);
    QCOMPARE(arrived.count(), signal == QLatin1String("arrived") ? 1 : 0);
    if (signal == QLatin1String("deleted"))
        QCOMPARE(int(deleted.at(0).at(0).value<quint8>()), node);
    if (signal == QLatin1String("info")) {
        NodeInfoPtr n = info.at(0).at(0).value<NodeInfoPtr>();
        QCOMPARE(int(n->nodeId), node);
        QCOMPARE(n->basic, quint8(0x04));
        QCOMPARE(n->generic, quint8(0x10));
        QCOMPARE(n->specific, quint8(0x01));
        QCOMPARE(n->commandClasses, (QList<quint16> { 0x25, 0x86 }));
    }
    if (signal == QLatin1String("arrived"))
        QCOMPARE(int(arrived.at(0).at(0).value<NodeInfoPtr>()->nodeId), node);
}

void TstListeners::replication_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QVariantList>("values");
    QTest::newRow("transfer group") << QByteArray::fromHex("00450000 21310102 07") << true
                                    << QVariantList { 2, 7 };
    QTest::newRow("transfer group, one byte short")
        << QByteArray::fromHex("00450000 21310102") << false << QVariantList {};
    QTest::newRow("group name") << QByteArray::fromHex("00450000 21320103") + QByteArray("Hall") << true
                                << QVariantList { 3, QStringLiteral("Hall") };
    QTest::newRow("transfer scene") << QByteArray::fromHex("00450000 2133010405ff") << true
                                    << QVariantList { 4, 5, 255 };
    QTest::newRow("scene name, empty")
        << QByteArray::fromHex("00450000 21340106") << true << QVariantList { 6, QString() };
    QTest::newRow("unknown command") << QByteArray::fromHex("00450000 21390106") << false << QVariantList {};
    QTest::newRow("other class") << QByteArray::fromHex("00450000 2031010203") << false << QVariantList {};
}

void TstListeners::replication()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, taken);
    QFETCH(QVariantList, values);
    ReplicationSendDataHandler handler;
    QSignalSpy received(&handler, &ReplicationSendDataHandler::replicationDataReceived);
    QList<QVariant> got;
    connect(&handler, &ReplicationSendDataHandler::transferGroup, [&](quint8 g, quint8 n) {
        got = { g, n };
    });
    connect(&handler, &ReplicationSendDataHandler::transferGroupName, [&](quint8 g, QString s) {
        got = { g, s };
    });
    connect(&handler, &ReplicationSendDataHandler::transferScene, [&](quint8 s, quint8 n, quint8 l) {
        got = { s, n, l };
    });
    connect(&handler, &ReplicationSendDataHandler::transferSceneName, [&](quint8 g, QString s) {
        got = { g, s };
    });
    QCOMPARE(handler.receive(Framing::SOF, payload), taken);
    QCOMPARE(received.count(), taken ? 1 : 0);
    QCOMPARE(got.size(), values.size());
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(got.at(i).toString(), values.at(i).toString());
}

void TstListeners::commandClassList_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<quint16>>("classes");
    QTest::newRow("extended and mark")
        << QByteArray::fromHex("5e86f100ef20") << QList<quint16> { 0x5E, 0x86, 0xF100, 0xEF, 0x20 };
    QTest::newRow("lone high byte dropped") << QByteArray::fromHex("25f1") << QList<quint16> { 0x25 };
    QTest::newRow("empty") << QByteArray() << QList<quint16> {};
}

void TstListeners::commandClassList()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<quint16>, classes);
    QCOMPARE(NodeInfo::parseCommandClasses(bytes), classes);
}

QTEST_GUILESS_MAIN(TstListeners)
#include "tst_listeners.moc"
