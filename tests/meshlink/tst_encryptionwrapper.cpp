#include "memorystorage.h"
#include "meshlink/commandClass/security.h"
#include "meshlink/controller.h"
#include "meshlink/encryptionwrapper.h"
#include "meshlink/filesecretstore.h"
#include "meshlink/stacktimings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Meshlink;

namespace
{

QStringList* g_messages = nullptr;
void capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (g_messages)
        g_messages->append(text);
}

// Two S0 stages joined back to back: node 1 (a) and node 2 (b). Every command one of them
// sends is reported transmitted and then received by the other, unless a filter keeps it.
struct Link {
    EncryptionWrapper a { nullptr };
    EncryptionWrapper b { nullptr };
    QStringList wire;
    bool acknowledge = true;
    std::function<bool(quint8 from, const CommandPtr&)> deliverIf
        = [](quint8, const CommandPtr&) { return true; };
    QList<CommandPtr> kept;

    Link()
    {
        a.setLocalNodeId(1, true);
        b.setLocalNodeId(2, false);
        QObject::connect(&a, &EncryptionWrapper::toHardware, [this](CommandPtr c) { relay(c, 1, &b); });
        QObject::connect(&b, &EncryptionWrapper::toHardware, [this](CommandPtr c) { relay(c, 2, &a); });
    }
    void relay(const CommandPtr& c, quint8 from, EncryptionWrapper* to)
    {
        wire << QStringLiteral("%1>%2 %3")
                    .arg(from)
                    .arg(c->nodeId())
                    .arg(QString::fromLatin1(c->data().left(2).toHex()));
        if (acknowledge)
            c->notifyTransmitted(true, 0);
        if (deliverIf(from, c))
            to->fromHardware(CommandPtr(new Command(true, from, 0, c->data(), 0, false, {})));
        else
            kept << c;
    }
};

CommandPtr secureCommand(quint8 node, const QByteArray& data, bool* result = nullptr,
    QSharedPointer<Command::Callbacks>* holder = nullptr)
{
    CommandPtr c(new Command(true, node, 0, data, 0xFF, true, {}));
    if (holder) {
        *holder = c->createCallback();
        (*holder)->function = [result](bool ok, quint8) { *result = ok; };
    }
    return c;
}

} // namespace

class TstEncryptionWrapper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void init() { StackTimings::current() = StackTimings(); }
    void cleanup() { StackTimings::current() = StackTimings(); }
    void secureCommandTravelsEncrypted();
    void plainCommandsPassUnchanged();
    void keySetTravelsUnderTheTemporaryKey();
    void refusedFrames_data();
    void refusedFrames();
    void nonceGetFrameIsAnsweredFirst();
    void shortAndOneBytePayloads();
    void nonceRequestGivesUp_data();
    void nonceRequestGivesUp();
    void firstReportGoesToFirstRequest();
    void cancelledCommandEndsTheWait();
    void storedKey_data();
    void storedKey();
    void wrongKeyLengthNotApplied();

private:
    QByteArray m_key = QByteArray::fromHex("00112233445566778899aabbccddeeff");
};

void TstEncryptionWrapper::secureCommandTravelsEncrypted()
{
    Link link;
    link.a.setNetworkKey(m_key);
    link.b.setNetworkKey(m_key);
    QSignalSpy received(&link.b, &EncryptionWrapper::toApp);
    bool transmitted = false;
    QSharedPointer<Command::Callbacks> holder;
    link.a.fromApp(secureCommand(2, QByteArray::fromHex("2001ff"), &transmitted, &holder));
    QCOMPARE(received.count(), 1);
    CommandPtr got = received.at(0).at(0).value<CommandPtr>();
    QCOMPARE(got->data(), QByteArray::fromHex("2001ff"));
    QVERIFY(got->isSecure());
    QCOMPARE(got->nodeId(), quint8(1));
    QCOMPARE(link.wire, (QStringList { "1>2 9840", "2>1 9880", "1>2 9881" }));
    QVERIFY(transmitted);
    QTRY_COMPARE(link.a.pendingRequests(), 0);
}

void TstEncryptionWrapper::plainCommandsPassUnchanged()
{
    EncryptionWrapper stage(nullptr);
    QSignalSpy out(&stage, &EncryptionWrapper::toHardware);
    QSignalSpy in(&stage, &EncryptionWrapper::toApp);
    CommandPtr plain(new Command(true, 2, 0, QByteArray::fromHex("2001ff"), 0x25, false, {}));
    stage.fromApp(plain);
    stage.fromHardware(plain);
    QCOMPARE(out.count(), 1);
    QCOMPARE(out.at(0).at(0).value<CommandPtr>().data(), plain.data());
    QCOMPARE(in.at(0).at(0).value<CommandPtr>().data(), plain.data());
    // Unencapsulated Security commands of the key exchange pass too.
    CommandPtr scheme(new Command(true, 2, 0, QByteArray::fromHex("980500"), 0, false, {}));
    stage.fromHardware(scheme);
    QCOMPARE(in.count(), 2);
}

void TstEncryptionWrapper::keySetTravelsUnderTheTemporaryKey()
{
    QStringList messages;
    g_messages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    Link link;
    link.a.setNetworkKey(m_key); // b still has the all-zero key
    QSignalSpy received(&link.b, &EncryptionWrapper::toApp);
    link.a.fromApp(secureCommand(2, CommandClass::Security::networkKeySet(m_key)));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).value<CommandPtr>()->data(), QByteArray::fromHex("9806") + m_key);
    // Anything else goes under the network key, which b does not have yet.
    link.a.fromApp(secureCommand(2, QByteArray::fromHex("2001ff")));
    QCOMPARE(received.count(), 1);
    link.b.setNetworkKey(m_key);
    link.a.fromApp(secureCommand(2, QByteArray::fromHex("2001ff")));
    QCOMPARE(received.count(), 2);
    qInstallMessageHandler(previous);
    g_messages = nullptr;
    const QString all = messages.join(QLatin1Char('\n'));
    QVERIFY(!all.isEmpty());
    QVERIFY(!all.contains(QString::fromLatin1(m_key.toHex()), Qt::CaseInsensitive));
    QVERIFY(!all.contains(QString::fromLatin1(m_key.toHex(' ')), Qt::CaseInsensitive));
}

void TstEncryptionWrapper::refusedFrames_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("decoded");
    QTest::newRow("intact") << "none" << 1;
    QTest::newRow("tampered MAC") << "mac" << 0;
    QTest::newRow("replayed: the nonce is spent") << "replay" << 1;
    QTest::newRow("unknown nonce") << "unknown" << 0;
    QTest::newRow("expired nonce") << "expired" << 0;
}

void TstEncryptionWrapper::refusedFrames()
{
    QFETCH(QString, change);
    QFETCH(int, decoded);
    Link link;
    link.a.setNetworkKey(m_key);
    link.b.setNetworkKey(m_key);
    link.deliverIf = [](quint8, const CommandPtr& c) { return c->command() != 0x81; };
    QSignalSpy received(&link.b, &EncryptionWrapper::toApp);
    link.a.fromApp(secureCommand(2, QByteArray::fromHex("2001ff")));
    QCOMPARE(link.kept.size(), 1);
    QByteArray frame = link.kept.first()->data();
    if (change == QLatin1String("mac"))
        frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0x01);
    else if (change == QLatin1String("unknown"))
        frame[frame.size() - 9] = char(frame.at(frame.size() - 9) ^ 0xFF);
    else if (change == QLatin1String("expired"))
        StackTimings::current().nonceLifetime = -1;
    link.b.fromHardware(CommandPtr(new Command(true, 1, 0, frame, 0, false, {})));
    if (change == QLatin1String("replay"))
        link.b.fromHardware(CommandPtr(new Command(true, 1, 0, frame, 0, false, {})));
    QCOMPARE(received.count(), decoded);
}

void TstEncryptionWrapper::nonceGetFrameIsAnsweredFirst()
{
    EncryptionWrapper stage(nullptr);
    stage.setLocalNodeId(1, true);
    stage.setNetworkKey(m_key);
    QStringList events;
    connect(&stage, &EncryptionWrapper::toHardware, [&](CommandPtr c) {
        events << QStringLiteral("out %1").arg(QString::fromLatin1(c->data().left(2).toHex()));
    });
    connect(&stage, &EncryptionWrapper::toApp,
        [&](CommandPtr c) { events << QStringLiteral("in %1").arg(QString::fromLatin1(c->data().toHex())); });
    QSharedPointer<SecurityNonce> mine = stage.createNonce();
    Encryption sender;
    sender.setNetworkKey(m_key);
    const QByteArray frame = sender.encode(
        QByteArray::fromHex("2503ff"), 5, 1, 1, true, mine->value(), QSharedPointer<SecurityNonce>::create());
    stage.fromHardware(CommandPtr(new Command(true, 5, 0, frame, 0, false, {})));
    QCOMPARE(events, (QStringList { "out 9880", "in 2503ff" }));
    // A frame that fails gets no nonce report.
    events.clear();
    stage.fromHardware(CommandPtr(new Command(true, 5, 0, frame, 0, false, {})));
    QVERIFY(events.isEmpty());
}

void TstEncryptionWrapper::shortAndOneBytePayloads()
{
    EncryptionWrapper stage(nullptr);
    stage.setLocalNodeId(1, true);
    QSignalSpy in(&stage, &EncryptionWrapper::toApp);
    QSignalSpy out(&stage, &EncryptionWrapper::toHardware);
    stage.fromHardware(CommandPtr(new Command(true, 5, 0, QByteArray::fromHex("98"), 0, false, {})));
    QSharedPointer<SecurityNonce> mine = stage.createNonce();
    Encryption sender;
    const QByteArray frame = sender.encode(
        QByteArray::fromHex("20"), 5, 1, 1, false, mine->value(), QSharedPointer<SecurityNonce>::create());
    stage.fromHardware(CommandPtr(new Command(true, 5, 0, frame, 0, false, {})));
    QCOMPARE(in.count(), 0);
    QCOMPARE(out.count(), 0);
    QVERIFY(mine->isUsed());
}

void TstEncryptionWrapper::nonceRequestGivesUp_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::newRow("silent node") << "silent";
    QTest::newRow("answers, but no transmission result") << "unacknowledged";
    QTest::newRow("transmission fails") << "failing";
}

void TstEncryptionWrapper::nonceRequestGivesUp()
{
    QFETCH(QString, behaviour);
    StackTimings::current().nonceRequestTimeout = 30;
    Link link;
    link.acknowledge = false;
    if (behaviour == QLatin1String("silent"))
        link.deliverIf = [](quint8, const CommandPtr&) { return false; };
    if (behaviour == QLatin1String("failing")) {
        link.deliverIf = [](quint8, const CommandPtr& c) {
            c->notifyTransmitted(false, 0);
            return false;
        };
    }
    bool result = true;
    QSharedPointer<Command::Callbacks> holder;
    QSignalSpy received(&link.b, &EncryptionWrapper::toApp);
    link.a.fromApp(secureCommand(2, QByteArray::fromHex("2001ff"), &result, &holder));
    QTRY_COMPARE(link.a.pendingRequests(), 0);
    QVERIFY(!result);
    QCOMPARE(link.wire.filter(QStringLiteral("1>2 9840")).size(), 3);
    QCOMPARE(link.wire.filter(QStringLiteral("1>2 9881")).size(), 0);
    QCOMPARE(received.count(), 0);
}

void TstEncryptionWrapper::firstReportGoesToFirstRequest()
{
    EncryptionWrapper stage(nullptr);
    connect(&stage, &EncryptionWrapper::toHardware, [](CommandPtr c) { c->notifyTransmitted(true, 0); });
    QByteArray first, second;
    stage.requestNonce(2, [&](bool, QByteArray n) { first = n; });
    stage.requestNonce(2, [&](bool, QByteArray n) { second = n; });
    const QByteArray nonce = QByteArray::fromHex("0102030405060708");
    stage.fromHardware(
        CommandPtr(new Command(true, 2, 0, CommandClass::Security::nonceReport(nonce), 0, false, {})));
    QCOMPARE(first, nonce);
    QVERIFY(second.isEmpty());
    // A report from a node nobody asked is ignored.
    stage.fromHardware(
        CommandPtr(new Command(true, 3, 0, CommandClass::Security::nonceReport(nonce), 0, false, {})));
    QVERIFY(second.isEmpty());
    QCOMPARE(stage.pendingRequests(), 1);
}

void TstEncryptionWrapper::cancelledCommandEndsTheWait()
{
    Link link;
    link.deliverIf = [](quint8, const CommandPtr&) { return false; };
    bool result = true;
    QSharedPointer<Command::Callbacks> holder;
    CommandPtr command = secureCommand(2, QByteArray::fromHex("2001ff"), &result, &holder);
    link.a.fromApp(command);
    QCOMPARE(link.a.pendingRequests(), 1);
    command->cancel();
    QCOMPARE(link.a.pendingRequests(), 0);
    QVERIFY(!result);
}

void TstEncryptionWrapper::storedKey_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("primary");
    QTest::addColumn<QString>("expectedKey"); // "zero", "given", "generated"
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("primary without key") << QString() << true << "generated" << true;
    QTest::newRow("secondary without key") << QString() << false << "zero" << true;
    QTest::newRow("plain key is stored again protected")
        << "00112233445566778899AABBCCDDEEFF" << true << "given" << true;
    QTest::newRow("protected key") << "protected" << true << "given" << false;
    QTest::newRow("missing secret keeps the current key")
        << "secret:meshlink-s0-gone" << true << "zero" << false;
    QTest::newRow("31 hex digits are no key") << "00112233445566778899AABBCCDDEEF" << true << "zero" << false;
}

void TstEncryptionWrapper::storedKey()
{
    QFETCH(QString, stored);
    QFETCH(bool, primary);
    QFETCH(QString, expectedKey);
    QFETCH(bool, rewritten);
    QTemporaryDir dir;
    QSharedPointer<FileSecretStore> secrets(new FileSecretStore(dir.path()));
    MemoryStorage storage;
    if (stored == QLatin1String("protected")) {
        QVERIFY(secrets->storeSecret(QStringLiteral("meshlink-s0-test"), m_key));
        stored = QStringLiteral("secret:meshlink-s0-test");
    }
    if (!stored.isEmpty())
        storage.saveControllerData(0x98, QVariantMap { { QStringLiteral("networkKey"), stored } });
    const QVariant before = storage.controllerData(0x98);

    EncryptionWrapper stage(&storage);
    stage.setSecretStore(secrets);
    stage.setLocalNodeId(7, primary);
    QCOMPARE(stage.localNodeId(), quint8(7));
    if (expectedKey == QLatin1String("zero"))
        QCOMPARE(stage.networkKey(), QByteArray(16, '\0'));
    else if (expectedKey == QLatin1String("given"))
        QCOMPARE(stage.networkKey(), m_key);
    else {
        QCOMPARE(stage.networkKey().size(), 16);
        QVERIFY(stage.networkKey() != QByteArray(16, '\0'));
    }
    const QVariantMap record = storage.controllerData(0x98).toMap();
    if (!rewritten) {
        QCOMPARE(storage.controllerData(0x98), before);
        return;
    }
    QCOMPARE(record.keys(), QStringList { QStringLiteral("networkKey") });
    const QString text = record.value(QStringLiteral("networkKey")).toString();
    QVERIFY(text.startsWith(QStringLiteral("secret:")));
    QVERIFY(!text.contains(QString::fromLatin1(stage.networkKey().toHex()), Qt::CaseInsensitive));
    const QString name = text.mid(7);
    QCOMPARE(secrets->loadSecret(name), stage.networkKey());
    const QFileInfo file(secrets->fileName(name));
    QVERIFY(file.exists());
    QCOMPARE(file.permissions()
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                | QFileDevice::WriteOther | QFileDevice::ExeOwner),
        QFileDevice::Permissions());
    // Reading it back in a new stage gives the same key.
    EncryptionWrapper again(&storage);
    again.setSecretStore(secrets);
    again.setLocalNodeId(7, primary);
    QCOMPARE(again.networkKey(), stage.networkKey());
}

void TstEncryptionWrapper::wrongKeyLengthNotApplied()
{
    QTemporaryDir dir;
    MemoryStorage storage;
    EncryptionWrapper stage(&storage);
    stage.setSecretStore(QSharedPointer<FileSecretStore>::create(dir.path()));
    QVERIFY(stage.setNetworkKey(m_key));
    const int saves = storage.saves;
    QVERIFY(!stage.setNetworkKey(m_key.left(15)));
    QCOMPARE(stage.networkKey(), m_key);
    QCOMPARE(storage.saves, saves);
    // Without storage the key is only applied.
    EncryptionWrapper bare(nullptr);
    bare.setLocalNodeId(3, true);
    QCOMPARE(bare.networkKey(), QByteArray(16, '\0'));
}

QTEST_GUILESS_MAIN(TstEncryptionWrapper)
#include "tst_encryptionwrapper.moc"
