#include "meshlink/controller.h"
#include "meshlink/node.h"
#include "meshlink/stacktimings.h"
#include "meshlink/transaction/commandtransaction.h"
#include "meshlink/transaction/commandtransactionqueue.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Meshlink;

class TstCommandTransaction : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void init();
    void cleanup() { StackTimings::current() = StackTimings(); }
    void defaultTimeouts_data();
    void defaultTimeouts();
    void retriesThenFails_data();
    void retriesThenFails();
    void noReplyCompletesOnTransmission_data();
    void noReplyCompletesOnTransmission();
    void replyMatching_data();
    void replyMatching();
    void callbackWaitsForMore();
    void nodeGoneSkipsCallback();
    void queueRunsOneAtATimeInOrder();
    void nodesDoNotWaitOnEachOther();
    void pendingTransactionSeesNoReplies();
    void clearCancelsEverything();
    void describe();

private:
    static ICommandTransactionPtr make(quint8 node, const QByteArray& data, CommandTransaction::Callback cb,
        quint8 replyClass = 0, quint8 replyCommand = 0, int tries = 3, int timeout = 40)
    {
        return ICommandTransactionPtr(new CommandTransaction(timeout, 10, tries, true, node, 0, data, 0xFF,
            false, QWeakPointer<Node>(), cb, replyClass, replyCommand));
    }
    static CommandPtr reply(quint8 node, const QByteArray& data)
    {
        return CommandPtr(new Command(true, node, 0, data, 0, false, {}));
    }
};

void TstCommandTransaction::init()
{
    StackTimings::current().queueGap = 5;
}

void TstCommandTransaction::defaultTimeouts_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<int>("used");
    QTest::newRow("plain default") << -1 << false << 2500;
    QTest::newRow("secure default") << -1 << true << 6000;
    QTest::newRow("secure short kept") << 3000 << true << 3000;
    QTest::newRow("plain given") << 1000 << false << 1000;
}

void TstCommandTransaction::defaultTimeouts()
{
    QFETCH(int, given);
    QFETCH(bool, secure);
    QFETCH(int, used);
    CommandTransaction tx(
        given, 100, 3, true, 5, 0, QByteArray::fromHex("2502"), 0xFF, secure, {}, nullptr, 0x25, 3);
    QCOMPARE(tx.timeout(), used);
    QCOMPARE(tx.command()->transmitOptions(), quint8(0x25));
}

void TstCommandTransaction::retriesThenFails_data()
{
    QTest::addColumn<int>("tries");
    QTest::newRow("one try") << 1;
    QTest::newRow("three tries") << 3;
}

void TstCommandTransaction::retriesThenFails()
{
    QFETCH(int, tries);
    CommandTransactionQueue queue;
    QList<CommandPtr> sent;
    connect(&queue, &CommandTransactionQueue::toHardware, [&](CommandPtr c) { sent << c; });
    int calls = 0;
    bool ok = true;
    ICommandTransactionPtr tx = make(
        5, QByteArray::fromHex("2502"),
        [&](bool success, CommandPtr r) {
            ok = success;
            ++calls;
            return true;
        },
        0x25, 0x03, tries);
    QSignalSpy done(tx.data(), &ICommandTransaction::done);
    queue.queue(tx);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(calls, 1);
    QVERIFY(!ok);
    QCOMPARE(sent.size(), tries);
    for (const CommandPtr& c : sent)
        QCOMPARE(c.data(), sent.first().data()); // the same command every time
}

void TstCommandTransaction::noReplyCompletesOnTransmission_data()
{
    QTest::addColumn<bool>("transmitted");
    QTest::newRow("transmitted") << true;
    QTest::newRow("not transmitted: no retry") << false;
}

void TstCommandTransaction::noReplyCompletesOnTransmission()
{
    QFETCH(bool, transmitted);
    CommandTransactionQueue queue;
    int sent = 0;
    connect(&queue, &CommandTransactionQueue::toHardware, [&](CommandPtr c) {
        ++sent;
        c->notifyTransmitted(transmitted, 11);
        c->notifyTransmitted(!transmitted, 12); // a second result is ignored
    });
    int calls = 0;
    bool ok = !transmitted;
    ICommandTransactionPtr tx = make(
        5, QByteArray::fromHex("2001ff"),
        [&](bool success, CommandPtr r) {
            ok = success;
            ++calls;
            return true;
        },
        0, 0, 3, 10000);
    QSignalSpy done(tx.data(), &ICommandTransaction::done);
    queue.queue(tx);
    QCOMPARE(done.count(), 1);
    QCOMPARE(calls, 1);
    QCOMPARE(ok, transmitted);
    QCOMPARE(sent, 1);
}

void TstCommandTransaction::replyMatching_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same node, expected reply") << 5 << QByteArray::fromHex("2503ff") << true;
    QTest::newRow("other command") << 5 << QByteArray::fromHex("2603ff") << false;
    // A reply counts only from the node that was asked.
    QTest::newRow("other node") << 6 << QByteArray::fromHex("2503ff") << false;
}

void TstCommandTransaction::replyMatching()
{
    QFETCH(int, node);
    QFETCH(QByteArray, data);
    QFETCH(bool, matches);
    CommandTransactionQueue queue;
    CommandPtr got;
    ICommandTransactionPtr tx = make(
        5, QByteArray::fromHex("2502"),
        [&](bool ok, CommandPtr r) {
            got = r;
            return true;
        },
        0x25, 0x03, 3, 10000);
    QSignalSpy done(tx.data(), &ICommandTransaction::done);
    queue.queue(tx);
    queue.fromHardware(reply(quint8(node), data));
    QCOMPARE(done.count(), matches ? 1 : 0);
    QCOMPARE(!got.isNull(), matches);
}

void TstCommandTransaction::callbackWaitsForMore()
{
    CommandTransactionQueue queue;
    int sent = 0;
    connect(&queue, &CommandTransactionQueue::toHardware, [&](CommandPtr) { ++sent; });
    int replies = 0;
    ICommandTransactionPtr tx = make(
        5, QByteArray::fromHex("9802"),
        [&](bool ok, CommandPtr r) {
            if (!ok)
                return true;
            ++replies;
            return replies == 2;
        },
        0x98, 0x03, 3, 60);
    QSignalSpy done(tx.data(), &ICommandTransaction::done);
    queue.queue(tx);
    queue.fromHardware(reply(5, QByteArray::fromHex("98030120")));
    QCOMPARE(done.count(), 0);
    queue.fromHardware(reply(5, QByteArray::fromHex("98030025")));
    QCOMPARE(done.count(), 1);
    QCOMPARE(sent, 1);
}

void TstCommandTransaction::nodeGoneSkipsCallback()
{
    CommandTransactionQueue queue;
    QSharedPointer<Node> node(new Node(nullptr, 5, 0, QVariant(), nullptr));
    int calls = 0;
    ICommandTransactionPtr tx(new CommandTransaction(
        10000, 10, 3, true, 5, 0, QByteArray::fromHex("2502"), 0xFF, false, node.toWeakRef(),
        [&](bool, CommandPtr) {
            ++calls;
            return true;
        },
        0x25, 0x03));
    QSignalSpy done(tx.data(), &ICommandTransaction::done);
    queue.queue(tx);
    node.reset();
    queue.fromHardware(reply(5, QByteArray::fromHex("2503ff")));
    QCOMPARE(done.count(), 1);
    QCOMPARE(calls, 0);
}

void TstCommandTransaction::queueRunsOneAtATimeInOrder()
{
    CommandTransactionQueue queue;
    QList<quint8> order;
    QList<CommandPtr> inFlight;
    connect(&queue, &CommandTransactionQueue::toHardware, [&](CommandPtr c) {
        order << quint8(c->data().at(2));
        inFlight << c;
    });
    // One node's transactions, one at a time in the order queued.
    for (quint8 value : { 9, 3, 7 })
        queue.queue(make(5, QByteArray::fromHex("2001") + char(value), nullptr, 0, 0, 3, 10000));
    QCOMPARE(order, (QList<quint8> { 9 }));
    QCOMPARE(queue.pending(), 2);
    inFlight.takeFirst()->notifyTransmitted(true, 1);
    QCOMPARE(order.size(), 1); // the next one starts after a pause, not inside done()
    QTRY_COMPARE(order.size(), 2);
    inFlight.takeFirst()->notifyTransmitted(true, 2);
    QTRY_COMPARE(order.size(), 3);
    QCOMPARE(order, (QList<quint8> { 9, 3, 7 }));
}

// A node whose transaction waits for a reply holds only its own: another node's transaction
// starts at once, and each reply reaches the transaction of the node it came from.
void TstCommandTransaction::nodesDoNotWaitOnEachOther()
{
    CommandTransactionQueue queue;
    QList<quint8> sentTo;
    connect(&queue, &CommandTransactionQueue::toHardware, [&](CommandPtr c) { sentTo << c->nodeId(); });
    QList<quint8> answered;
    auto note = [&answered](quint8 node) {
        return [&answered, node](bool ok, CommandPtr) {
            if (ok)
                answered << node;
            return true;
        };
    };
    queue.queue(make(5, QByteArray::fromHex("2502"), note(5), 0x25, 0x03, 3, 10000));
    queue.queue(make(5, QByteArray::fromHex("2602"), note(5), 0x26, 0x03, 3, 10000));
    queue.queue(make(6, QByteArray::fromHex("2502"), note(6), 0x25, 0x03, 3, 10000));
    QCOMPARE(sentTo, (QList<quint8> { 5, 6 }));
    QCOMPARE(queue.running(), 2);
    QCOMPARE(queue.pending(), 1);
    queue.fromHardware(reply(6, QByteArray::fromHex("2503ff")));
    QCOMPARE(answered, QList<quint8> { 6 });
    QCOMPARE(queue.running(), 1);
    queue.fromHardware(reply(5, QByteArray::fromHex("2503ff")));
    QCOMPARE(answered, (QList<quint8> { 6, 5 }));
    QTRY_COMPARE(sentTo, (QList<quint8> { 5, 6, 5 }));
}

void TstCommandTransaction::pendingTransactionSeesNoReplies()
{
    CommandTransactionQueue queue;
    int secondReplies = 0;
    queue.queue(make(5, QByteArray::fromHex("2502"), nullptr, 0x25, 0x03, 3, 10000));
    queue.queue(make(
        5, QByteArray::fromHex("2602"),
        [&](bool ok, CommandPtr r) {
            if (ok)
                ++secondReplies;
            return true;
        },
        0x26, 0x03, 3, 10000));
    queue.fromHardware(reply(5, QByteArray::fromHex("260363")));
    QCOMPARE(secondReplies, 0);
    QCOMPARE(queue.pending(), 1);
}

void TstCommandTransaction::clearCancelsEverything()
{
    CommandTransactionQueue queue;
    QList<CommandPtr> cancelled;
    int cancels = 0;
    connect(&queue, &CommandTransactionQueue::toHardware, [&](CommandPtr c) { cancelled << c; });
    QList<ICommandTransactionPtr> txs;
    for (quint8 node : { 1, 2, 3 }) {
        txs << make(node, QByteArray::fromHex("2502"), nullptr, 0x25, 0x03, 3, 10000);
        connect(static_cast<CommandTransaction*>(txs.last().data())->command().data(), &Command::cancelled,
            [&]() { ++cancels; });
        queue.queue(txs.last());
    }
    queue.clear();
    QCOMPARE(cancels, 3);
    QVERIFY(queue.current().isNull());
    QCOMPARE(queue.pending(), 0);
    // A done of a dropped transaction changes nothing; a new one starts at once.
    queue.transactionDone(txs.first().data());
    queue.queue(make(4, QByteArray::fromHex("2502"), nullptr, 0x25, 0x03, 3, 10000));
    QCOMPARE(cancelled.last()->nodeId(), quint8(4));
}

void TstCommandTransaction::describe()
{
    ICommandTransactionPtr tx(new CommandTransaction(
        -1, 100, 3, true, 5, 2, QByteArray::fromHex("2502"), 0xFF, false, {}, nullptr, 0x25, 0x03));
    QCOMPARE(CommandTransactionQueue::describe(tx), QStringLiteral("25.2 to 5.2, waiting for 25.3"));
    QCOMPARE(CommandTransactionQueue::describe({}), QStringLiteral("NULL"));
}

QTEST_GUILESS_MAIN(TstCommandTransaction)
#include "tst_commandtransaction.moc"
