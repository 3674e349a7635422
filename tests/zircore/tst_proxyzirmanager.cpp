#include "loopbackhid.h"
#include "proxyzirmanager.h"
#include "zirmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(QList<quint16>)

namespace
{

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

QByteArray padded(const QByteArray& report)
{
    return report + QByteArray(65 - report.size(), '\0');
}

QJsonObject json(const QVariant& bytes)
{
    return QJsonDocument::fromJson(bytes.toByteArray()).object();
}

QByteArray message(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

} // namespace

class TestProxyZIRManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void uuidForm();
    void requests_data();
    void requests();
    void requestBytes();
    void initAsksForBothLists();
    void asyncListRequest();
    void foreignAnswersAreDropped();
    void answerTypes();
    void olderAnswerWithoutZirs();
    void events();
    void arrivalAndRemovalEvents();
    void unknownCommandAndBadJson();
    void frontEndMirrorsBackEnd();
};

void TestProxyZIRManager::initTestCase()
{
    qRegisterMetaType<QVector<quint16>>("QVector<quint16>");
    qRegisterMetaType<QList<quint16>>("QList<quint16>");
}

void TestProxyZIRManager::uuidForm()
{
    ProxyZIRManager a(true, true);
    ProxyZIRManager b(true, true);
    QVERIFY(QRegularExpression(
        QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"))
                .match(a.uuid())
                .hasMatch());
    QVERIFY(a.uuid() != b.uuid());
}

void TestProxyZIRManager::requests_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QJsonObject>("expected");
    QTest::newRow("sendIr") << "sendIr"
                            << QJsonObject { { "command", 3 }, { "serial", "S" }, { "bitmask", 5 },
                                   { "repeats", 2 }, { "ccf", "0000 006d" } };
    QTest::newRow("stopIr") << "stopIr" << QJsonObject { { "command", 4 }, { "serial", "S" } };
    QTest::newRow("learn") << "learn" << QJsonObject { { "command", 5 }, { "serial", "S" } };
    QTest::newRow("cancelLearn") << "cancelLearn" << QJsonObject { { "command", 6 }, { "serial", "S" } };
    QTest::newRow("setKeyboard") << "setKeyboard"
                                 << QJsonObject { { "command", 17 }, { "serial", "S" }, { "k1", 1 },
                                        { "k2", 2 }, { "k3", 3 }, { "k4", 255 } };
    QTest::newRow("refresh") << "refresh" << QJsonObject { { "command", 16 } };
}

void TestProxyZIRManager::requests()
{
    QFETCH(QString, operation);
    QFETCH(QJsonObject, expected);
    ProxyZIRManager proxy(true, true);
    QSignalSpy outbound(&proxy, &ProxyZIRManager::outbound);
    const QString serial = QStringLiteral("S");
    if (operation == "sendIr")
        QVERIFY(proxy.sendIr(serial, 5, 2, QStringLiteral("0000 006d")));
    else if (operation == "stopIr")
        QVERIFY(proxy.stopIr(serial));
    else if (operation == "learn")
        QVERIFY(proxy.learn(serial));
    else if (operation == "cancelLearn")
        QVERIFY(proxy.cancelLearn(serial));
    else if (operation == "setKeyboard")
        QVERIFY(proxy.setKeyboard(serial, 1, 2, 3, 255));
    else
        proxy.refresh();
    expected.insert(QStringLiteral("uuid"), proxy.uuid());
    QCOMPARE(outbound.count(), 1);
    QCOMPARE(json(outbound.at(0).at(0)), expected);
}

void TestProxyZIRManager::requestBytes()
{
    ProxyZIRManager proxy(true, true);
    QSignalSpy outbound(&proxy, &ProxyZIRManager::outbound);
    proxy.stopIr(QStringLiteral("S"));
    QCOMPARE(outbound.at(0).at(0).toByteArray(),
        QByteArray("{\n    \"command\": 4,\n    \"serial\": \"S\",\n    \"uuid\": \"")
            + proxy.uuid().toLatin1() + "\"\n}\n");
}

void TestProxyZIRManager::initAsksForBothLists()
{
    ProxyZIRManager proxy(true, true);
    QSignalSpy outbound(&proxy, &ProxyZIRManager::outbound);
    proxy.init();
    QCOMPARE(outbound.count(), 2);
    QCOMPARE(json(outbound.at(0).at(0)), (QJsonObject { { "command", 1 }, { "uuid", proxy.uuid() } }));
    QCOMPARE(json(outbound.at(1).at(0)), (QJsonObject { { "command", 2 }, { "uuid", proxy.uuid() } }));
    QVERIFY(proxy.getZIRList().isEmpty());
    QCOMPARE(int(proxy.getHardwareRevision(QStringLiteral("never"))), 0);
}

void TestProxyZIRManager::asyncListRequest()
{
    ProxyZIRManager proxy(true, true);
    QSignalSpy outbound(&proxy, &ProxyZIRManager::outbound);
    proxy.init();
    // The answers to the start requests fill the caches and call nothing.
    int calls = 0;
    QStringList got;
    proxy.inbound(message({ { "uuid", proxy.uuid() }, { "command", 1 }, { "serials", "B" },
        { "zirs", QJsonArray { QJsonObject { { "type", 1 }, { "serial", "B" }, { "revision", 3 } } } } }));
    QCOMPARE(proxy.getZIR1List(), QStringList { "B" });
    QCOMPARE(int(proxy.getHardwareRevision(QStringLiteral("B"))), 3);

    proxy.getZIR1ListAsync([&](const QStringList& list) {
        ++calls;
        got = list;
    });
    QCOMPARE(json(outbound.last().at(0)),
        (QJsonObject { { "command", 1 }, { "id", "11" }, { "uuid", proxy.uuid() } }));
    const QByteArray answer
        = message({ { "uuid", proxy.uuid() }, { "id", "11" }, { "command", 1 }, { "serials", "B C" },
            { "zirs",
                QJsonArray { QJsonObject { { "type", 1 }, { "serial", "B" } },
                    QJsonObject { { "type", 1 }, { "serial", "C" } } } } });
    proxy.inbound(answer);
    proxy.inbound(answer);
    QCOMPARE(calls, 1);
    QCOMPARE(got, (QStringList { "B", "C" }));

    proxy.getZIRListAsync([](const QStringList&) {});
    proxy.getZIR4ListAsync([](const QStringList&) {});
    QCOMPARE(json(outbound.at(outbound.count() - 2).at(0)).value("id").toString(), QStringLiteral("12"));
    QCOMPARE(json(outbound.last().at(0)),
        (QJsonObject { { "command", 2 }, { "id", "13" }, { "uuid", proxy.uuid() } }));
}

void TestProxyZIRManager::foreignAnswersAreDropped()
{
    ProxyZIRManager proxy(true, true);
    int calls = 0;
    proxy.getZIR1ListAsync([&](const QStringList&) { ++calls; });
    proxy.inbound(message({ { "uuid", "{00000000-0000-0000-0000-000000000000}" }, { "id", "11" },
        { "command", 1 }, { "zirs", QJsonArray { QJsonObject { { "type", 1 }, { "serial", "X" } } } } }));
    QCOMPARE(calls, 0);
    QVERIFY(proxy.getZIR1List().isEmpty());
    // Events carry no uuid and reach every proxy.
    QSignalSpy arrived(&proxy, &ProxyZIRManager::zir1Arrived);
    proxy.inbound(message({ { "command", 11 }, { "serial", "X" }, { "revision", 2 } }));
    QCOMPARE(arrived.count(), 1);
}

void TestProxyZIRManager::answerTypes()
{
    ProxyZIRManager proxy(true, true);
    const QJsonArray both { QJsonObject { { "type", 1 }, { "serial", "one" }, { "revision", 7 } },
        QJsonObject { { "type", 4 }, { "serial", "four" }, { "revision", 0 } } };
    proxy.inbound(message({ { "command", 0 }, { "zirs", both } }));
    QCOMPARE(proxy.getZIR1List(), QStringList { "one" });
    QCOMPARE(proxy.getZIR4List(), QStringList { "four" });
    QCOMPARE(proxy.getZIRList(), (QStringList { "one", "four" }));

    // Type 1 clears and refills only the ZIR1 cache.
    proxy.inbound(message(
        { { "command", 1 }, { "zirs", QJsonArray { QJsonObject { { "type", 1 }, { "serial", "uno" } } } } }));
    QCOMPARE(proxy.getZIR1List(), QStringList { "uno" });
    QCOMPARE(proxy.getZIR4List(), QStringList { "four" });
    QCOMPARE(int(proxy.getHardwareRevision(QStringLiteral("one"))), 7);

    // Type 0 clears and refills both.
    proxy.inbound(message({ { "command", 0 },
        { "zirs", QJsonArray { QJsonObject { { "type", 260 }, { "serial", "vier" } } } } }));
    QVERIFY(proxy.getZIR1List().isEmpty());
    QCOMPARE(proxy.getZIR4List(), QStringList { "vier" });
}

void TestProxyZIRManager::olderAnswerWithoutZirs()
{
    ProxyZIRManager proxy(true, true);
    QStringList got;
    proxy.getZIRListAsync([&](const QStringList& list) { got = list; });
    proxy.inbound(message({ { "command", 0 }, { "id", "11" }, { "serials", "a  b" } }));
    QCOMPARE(got, (QStringList { "a", "", "b" }));
    QVERIFY(proxy.getZIRList().isEmpty());
    proxy.inbound(message({ { "command", 2 }, { "serials", "x y" } }));
    QCOMPARE(proxy.getZIR4List(), (QStringList { "x", "y" }));
}

void TestProxyZIRManager::events()
{
    ProxyZIRManager proxy(true, true);
    QSignalSpy hashes(&proxy, &ProxyZIRManager::irHash);
    QSignalSpy raw(&proxy, &ProxyZIRManager::irRaw);
    QSignalSpy buttons(&proxy, &ProxyZIRManager::button);
    QSignalSpy finished(&proxy, &ProxyZIRManager::sendFinished);
    QSignalSpy learned(&proxy, &ProxyZIRManager::learnRaw);
    QSignalSpy revisions(&proxy, &ProxyZIRManager::hardwareRevision);

    proxy.inbound(message({ { "command", 7 }, { "serial", "S" }, { "hash", "abc" } }));
    proxy.inbound(message({ { "command", 8 }, { "serial", "S" }, { "raw", "1a2b  zz 45" } }));
    proxy.inbound(message({ { "command", 9 }, { "serial", "S" }, { "button", 258 }, { "status", 3 } }));
    proxy.inbound(message({ { "command", 10 }, { "serial", "S" }, { "success", true } }));
    proxy.inbound(message(
        { { "command", 15 }, { "serial", "S" }, { "pulses", "0 ffff 12345" }, { "modulation", 53 } }));
    proxy.inbound(message({ { "command", 18 }, { "serial", "S" }, { "revision", 9 } }));

    QCOMPARE(hashes.at(0), (QList<QVariant> { "S", "abc" }));
    QCOMPARE(raw.at(0).at(1).value<QList<quint16>>(), (QList<quint16> { 0x1a2b, 0x45 }));
    QCOMPARE(buttons.at(0),
        (QList<QVariant> { "S", QVariant::fromValue<uchar>(2), QVariant::fromValue<uchar>(3) }));
    QCOMPARE(finished.at(0), (QList<QVariant> { "S", true }));
    QCOMPARE(learned.at(0).at(1).value<QVector<quint16>>(), (QVector<quint16> { 0, 0xffff, 0x2345 }));
    QCOMPARE(int(learned.at(0).at(2).value<uchar>()), 53);
    QCOMPARE(revisions.at(0), (QList<QVariant> { "S", QVariant::fromValue<uchar>(9) }));
    QCOMPARE(int(proxy.getHardwareRevision(QStringLiteral("S"))), 9);
}

void TestProxyZIRManager::arrivalAndRemovalEvents()
{
    ProxyZIRManager proxy(true, true);
    QSignalSpy arrived(&proxy, &ProxyZIRManager::zir1Arrived);
    QSignalSpy removed(&proxy, &ProxyZIRManager::zir4Removed);
    proxy.inbound(message({ { "command", 11 }, { "serial", "S" }, { "revision", 2 } }));
    // Already cached: cache and revision stay, the signal still carries the message's revision.
    proxy.inbound(message({ { "command", 11 }, { "serial", "S" }, { "revision", 5 } }));
    QCOMPARE(proxy.getZIR1List(), QStringList { "S" });
    QCOMPARE(int(proxy.getHardwareRevision(QStringLiteral("S"))), 2);
    QCOMPARE(arrived.count(), 2);
    QCOMPARE(arrived.at(1), (QList<QVariant> { "S", QVariant::fromValue<uchar>(5) }));

    proxy.inbound(message({ { "command", 13 }, { "serial", "F" }, { "revision", 1 } }));
    proxy.inbound(message({ { "command", 14 }, { "serial", "unknown" } }));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(proxy.getZIR4List(), QStringList { "F" });
    proxy.inbound(message({ { "command", 14 }, { "serial", "F" } }));
    QVERIFY(proxy.getZIR4List().isEmpty());
    QCOMPARE(int(proxy.getHardwareRevision(QStringLiteral("F"))), 1);
    proxy.inbound(message({ { "command", 12 }, { "serial", "S" } }));
    QVERIFY(proxy.getZIRList().isEmpty());
}

void TestProxyZIRManager::unknownCommandAndBadJson()
{
    ProxyZIRManager proxy(true, true);
    QSignalSpy outbound(&proxy, &ProxyZIRManager::outbound);
    QTest::ignoreMessage(QtDebugMsg, "ProxyZIRManager::inbound / unknown command");
    proxy.inbound(message({ { "command", 3 }, { "serial", "S" } }));
    proxy.inbound(QByteArray("not json"));
    QCOMPARE(outbound.count(), 0);
}

void TestProxyZIRManager::frontEndMirrorsBackEnd()
{
    QSharedPointer<LoopbackHidBackend> backend(new LoopbackHidBackend);
    const ZIRHidDeviceInfo one = LoopbackHidBackend::zir1(QStringLiteral("Z1"));
    const ZIRHidDeviceInfo four = LoopbackHidBackend::zir4(QStringLiteral("Z4"));
    backend->plug(one);
    backend->plug(four);
    ZIRManager hardware(true, true, nullptr, backend);
    ProxyZIRManager proxy(true, true);
    // The channel between the halves: whole messages, in order.
    connect(&proxy, &ProxyZIRManager::outbound, &hardware, &ZIRManager::inbound);
    connect(&hardware, &ZIRManager::outbound, &proxy, &ProxyZIRManager::inbound);
    hardware.start();
    proxy.init();
    QCOMPARE(proxy.getZIR1List(), QStringList { "Z1" });
    QCOMPARE(proxy.getZIR4List(), QStringList { "Z4" });

    QSignalSpy hashes(&proxy, &ProxyZIRManager::irHash);
    QSignalSpy learned(&proxy, &ProxyZIRManager::learnRaw);
    QSignalSpy removed(&proxy, &ProxyZIRManager::zir1Removed);
    QSignalSpy arrived(&proxy, &ProxyZIRManager::zir1Arrived);
    QVERIFY(proxy.learn(QStringLiteral("Z1")));
    QVERIFY(proxy.sendIr(QStringLiteral("Z4"), 1, 0, QStringLiteral("0000 0001")));
    QVERIFY(backend->peer(one.path)->waitForReports(1));
    QCOMPARE(backend->peer(one.path)->takeReports(), QList<QByteArray> { padded(bytes({ 0, 0x21 })) });
    QVERIFY(backend->peer(four.path)->waitForReports(1));
    QCOMPARE(backend->peer(four.path)->takeReports(),
        QList<QByteArray> { padded(bytes({ 0, 0x0E, 3, 6, 0, 1, 0, 0, 0, 1 })) });

    QVERIFY(backend->peer(one.path)->sendReport(bytes({ 0x0C, 53, 2, 0, 0x01, 0x02, 0x03, 0x04 })));
    QVERIFY(
        backend->peer(one.path)->sendReport(bytes({ 0x0A, 7, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7 })));
    QTRY_COMPARE(hashes.count(), 1);
    QCOMPARE(learned.count(), 1);
    QCOMPARE(learned.at(0).at(1).value<QVector<quint16>>(), (QVector<quint16> { 0x0102, 0x0304 }));

    backend->unplug(one.path);
    QTRY_COMPARE(removed.count(), 1);
    QVERIFY(proxy.getZIR1List().isEmpty());
    backend->plug(one);
    proxy.refresh();
    QCOMPARE(arrived.count(), 1);
    QCOMPARE(proxy.getZIR1List(), QStringList { "Z1" });
    QCOMPARE(int(proxy.getHardwareRevision(QStringLiteral("Z1"))), 1);
}

QTEST_GUILESS_MAIN(TestProxyZIRManager)
#include "tst_proxyzirmanager.moc"
