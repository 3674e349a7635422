#include "meshlink/commandClass/security.h"
#include "meshlink/controller.h"
#include "meshlink/encryptionwrapper.h"
#include "meshlink/secureinclusioncontroller.h"
#include "meshlink/secureslaveinclusioncontroller.h"
#include "meshlink/stacktimings.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Meshlink;
using CommandClass::Security;

namespace
{

CommandPtr from(quint8 node, const QByteArray& data, bool secure)
{
    return CommandPtr(new Command(true, node, 0, data, 0, secure, {}));
}

QStringList describe(const QList<CommandPtr>& sent)
{
    QStringList out;
    for (const CommandPtr& c : sent)
        out << QStringLiteral("%1 %2%3")
                   .arg(c->nodeId())
                   .arg(QString::fromLatin1(c->data().left(3).toHex()))
                   .arg(c->isSecure() ? QStringLiteral(" secure") : QString());
    return out;
}

} // namespace

class TstSecureInclusion : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void init() { StackTimings::current() = StackTimings(); }
    void cleanup() { StackTimings::current() = StackTimings(); }
    void includesANode_data();
    void includesANode();
    void ignoresStrayCommands();
    void windowEndsTheExchange();
    void failedTransmission();
    void slaveReceivesTheKey();
    void slaveRefuses_data();
    void slaveRefuses();
    void slaveTimesOutOnce();

private:
    QByteArray m_key = QByteArray::fromHex("5a5b5c5d5e5f60616263646566676869");
};

void TstSecureInclusion::includesANode_data()
{
    QTest::addColumn<bool>("controller");
    QTest::newRow("a node") << false;
    QTest::newRow("a controller") << true;
}

void TstSecureInclusion::includesANode()
{
    QFETCH(bool, controller);
    EncryptionWrapper wrapper(nullptr);
    wrapper.setNetworkKey(m_key);
    SecureInclusionController inclusion;
    QList<CommandPtr> sent;
    connect(&inclusion, &SecureInclusionController::toHardware, [&](CommandPtr c) {
        sent << c;
        c->notifyTransmitted(true, 0);
    });
    QSignalSpy included(&inclusion, &SecureInclusionController::nodeIncluded);
    inclusion.includeNode(5, controller);
    QVERIFY(inclusion.isActive());
    QCOMPARE(inclusion.state(), 1);
    inclusion.processInclusionAsPrimary(from(5, Security::schemeReport(0), false), &wrapper);
    QCOMPARE(inclusion.state(), 2);
    QCOMPARE(sent.at(1)->data(), Security::networkKeySet(m_key));
    // A verify that did not come encrypted proves nothing and is ignored.
    inclusion.processInclusionAsPrimary(from(5, Security::networkKeyVerify(), false), &wrapper);
    QCOMPARE(included.count(), 0);
    inclusion.processInclusionAsPrimary(from(5, Security::networkKeyVerify(), true), &wrapper);
    if (controller) {
        QCOMPARE(inclusion.state(), 3);
        inclusion.processInclusionAsPrimary(from(5, Security::schemeReport(0), false), &wrapper);
        QCOMPARE(included.count(), 0);
        inclusion.processInclusionAsPrimary(from(5, Security::schemeReport(0), true), &wrapper);
        QCOMPARE(describe(sent), (QStringList { "5 980400", "5 98065a secure", "5 980800 secure" }));
    } else
        QCOMPARE(describe(sent), (QStringList { "5 980400", "5 98065a secure" }));
    QCOMPARE(included.count(), 1);
    QCOMPARE(included.at(0).at(0).toBool(), true);
    QCOMPARE(int(included.at(0).at(1).value<uchar>()), 5);
    QVERIFY(!inclusion.isActive());
    QCOMPARE(inclusion.state(), 0);
}

void TstSecureInclusion::ignoresStrayCommands()
{
    EncryptionWrapper wrapper(nullptr);
    SecureInclusionController inclusion;
    QList<CommandPtr> sent;
    connect(&inclusion, &SecureInclusionController::toHardware, [&](CommandPtr c) { sent << c; });
    QSignalSpy included(&inclusion, &SecureInclusionController::nodeIncluded);
    inclusion.includeNode(5, false);
    // Before SCHEME_GET is reported transmitted (state 0) a report is ignored.
    inclusion.processInclusionAsPrimary(from(5, Security::schemeReport(0), false), &wrapper);
    QCOMPARE(sent.size(), 1);
    sent.first()->notifyTransmitted(true, 0);
    inclusion.processInclusionAsPrimary(from(5, Security::networkKeyVerify(), true), &wrapper); // state 1
    inclusion.processInclusionAsPrimary(from(6, Security::schemeReport(0), false), &wrapper); // not our node
    QCOMPARE(sent.size(), 1);
    QCOMPARE(included.count(), 0);
    inclusion.includeNode(7, false); // already including
    QCOMPARE(sent.size(), 1);
}

void TstSecureInclusion::windowEndsTheExchange()
{
    StackTimings::current().secureInclusionWindow = 50;
    EncryptionWrapper wrapper(nullptr);
    SecureInclusionController inclusion;
    QList<CommandPtr> sent;
    int cancelled = 0;
    connect(&inclusion, &SecureInclusionController::toHardware, [&](CommandPtr c) {
        sent << c;
        connect(c.data(), &Command::cancelled, [&]() { ++cancelled; });
    });
    QSignalSpy included(&inclusion, &SecureInclusionController::nodeIncluded);
    inclusion.includeNode(5, false);
    QVERIFY(included.wait(2000));
    QCOMPARE(included.at(0).at(0).toBool(), false);
    QCOMPARE(cancelled, 1);
    sent.first()->notifyTransmitted(true, 0); // late: changes nothing
    QCOMPARE(inclusion.state(), 0);
    QVERIFY(!included.wait(100));
}

void TstSecureInclusion::failedTransmission()
{
    SecureInclusionController inclusion;
    connect(&inclusion, &SecureInclusionController::toHardware,
        [](CommandPtr c) { c->notifyTransmitted(false, 0); });
    QSignalSpy included(&inclusion, &SecureInclusionController::nodeIncluded);
    inclusion.includeNode(5, false);
    QCOMPARE(included.count(), 1);
    QCOMPARE(included.at(0).at(0).toBool(), false);
}

void TstSecureInclusion::slaveReceivesTheKey()
{
    EncryptionWrapper wrapper(nullptr);
    wrapper.setNetworkKey(QByteArray(16, char(0x77)));
    SecureSlaveInclusionController slave;
    QList<CommandPtr> sent;
    connect(&slave, &SecureSlaveInclusionController::toHardware, [&](CommandPtr c) {
        sent << c;
        c->notifyTransmitted(true, 0);
    });
    QList<bool> results;
    slave.start([&](bool ok) { results << ok; });
    QVERIFY(slave.isActive());
    slave.processInclusionAsSlave(
        from(1, Security::networkKeySet(m_key), true), &wrapper); // state 1: ignored
    slave.processInclusionAsSlave(from(1, Security::schemeGet(0), false), &wrapper);
    QCOMPARE(wrapper.networkKey(), QByteArray(16, '\0'));
    slave.processInclusionAsSlave(from(1, Security::networkKeySet(m_key), true), &wrapper);
    QCOMPARE(wrapper.networkKey(), m_key);
    slave.processInclusionAsSlave(from(1, Security::schemeInherit(0), true), &wrapper);
    QCOMPARE(describe(sent), (QStringList { "1 980500", "1 9807 secure", "1 980500 secure" }));
    QCOMPARE(results, QList<bool> { true });
    QVERIFY(!slave.isActive());
}

void TstSecureInclusion::slaveRefuses_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("fails");
    // The key is taken only from the node that started, only encrypted, and only as 16 bytes.
    QTest::newRow("plain key set") << 1 << QByteArray(16, char(0x42)) << false << false;
    QTest::newRow("from another node") << 3 << QByteArray(16, char(0x42)) << true << false;
    QTest::newRow("15 bytes") << 1 << QByteArray(15, char(0x42)) << true << true;
    QTest::newRow("17 bytes") << 1 << QByteArray(17, char(0x42)) << true << true;
}

void TstSecureInclusion::slaveRefuses()
{
    QFETCH(int, node);
    QFETCH(QByteArray, key);
    QFETCH(bool, secure);
    QFETCH(bool, fails);
    EncryptionWrapper wrapper(nullptr);
    SecureSlaveInclusionController slave;
    QList<CommandPtr> sent;
    connect(&slave, &SecureSlaveInclusionController::toHardware, [&](CommandPtr c) {
        sent << c;
        c->notifyTransmitted(true, 0);
    });
    QList<bool> results;
    slave.start([&](bool ok) { results << ok; });
    slave.processInclusionAsSlave(from(1, Security::schemeGet(0), false), &wrapper);
    slave.processInclusionAsSlave(from(quint8(node), Security::networkKeySet(key), secure), &wrapper);
    QCOMPARE(wrapper.networkKey(), QByteArray(16, '\0'));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(results, fails ? QList<bool> { false } : QList<bool> {});
    QCOMPARE(slave.isActive(), !fails);
}

void TstSecureInclusion::slaveTimesOutOnce()
{
    StackTimings::current().secureInclusionWindow = 50;
    EncryptionWrapper wrapper(nullptr);
    wrapper.setNetworkKey(m_key);
    SecureSlaveInclusionController slave;
    QList<bool> results;
    slave.start([&](bool ok) { results << ok; });
    QTRY_COMPARE(results, QList<bool> { false });
    QCOMPARE(wrapper.networkKey(), m_key);
    slave.fail();
    QCOMPARE(results.size(), 1);
}

QTEST_GUILESS_MAIN(TstSecureInclusion)
#include "tst_secureinclusion.moc"
