// A hostile or careless local peer against a whole back end on loopback: each attack must end in
// a refusal or a closed connection while a good front end keeps being answered.
#include "shared/backend.h"
#include "shared/engine.h"
#include "shared/engineserver.h"
#include "shared/framereader.h"
#include "shared/messagecodec.h"
#include "shared/settings.h"
#include "shared/wireprotocol.h"
#include "shared/zandordetection.h"
#include "shared/zdlcommunications.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Nortavex;

namespace
{

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

QByteArray lengthPrefix(quint32 length)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(length, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

// A peer speaking the wire protocol byte by byte, as any local program could.
class RawPeer : public QObject
{
public:
    QTcpSocket socket;
    FrameReader reader { Wire::MaxFrameSize };
    QList<Wire::Decoded> frames;
    Wire::Decoded hello;
    Wire::Decoded answer; // to the login

    RawPeer()
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { take(); });
    }

    void take()
    {
        reader.append(socket.readAll());
        QByteArray payload;
        while (reader.next(payload))
            frames.append(Wire::decode(payload));
    }

    bool open(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }

    // Logs in with the password; the kind of the server's answer (Welcome or Refused), 0 for none.
    int login(const QString& password)
    {
        if (!QTest::qWaitFor([this] { return !frames.isEmpty(); }, 5000))
            return 0;
        hello = frames.takeFirst();
        if (!hello.ok || hello.kind != Wire::Hello)
            return 0;
        const QByteArray clientNonce = Wire::randomNonce();
        socket.write(Wire::loginFrame(clientNonce,
            Wire::proof(QStringLiteral("client"), password, hello.nonce, clientNonce, hello.id, QByteArray()),
            QStringLiteral("raw"), QStringLiteral("1")));
        if (!QTest::qWaitFor(
                [this] { return !frames.isEmpty() || socket.state() != QAbstractSocket::ConnectedState; },
                20000))
            return 0;
        if (frames.isEmpty())
            return 0;
        answer = frames.takeFirst();
        return int(answer.kind);
    }

    void request(const QString& topic, const QString& operation, const QByteArray& bytes,
        const QString& requester = QStringLiteral("{raw}"))
    {
        socket.write(Wire::messageFrame(topic, bytes, requester, operation));
    }

    int count(const QString& operation, const QString& requester = QString()) const
    {
        int n = 0;
        for (const Wire::Decoded& frame : frames)
            n += frame.text2 == operation && (requester.isEmpty() || frame.text1 == requester) ? 1 : 0;
        return n;
    }

    // Asks for the settings and waits for the answer: the good front end's heartbeat.
    bool settingsRoundTrip()
    {
        const int before = count(QStringLiteral("settings"), QStringLiteral("{good}"));
        request(QStringLiteral("core."), QStringLiteral("settings"), QByteArray(), QStringLiteral("{good}"));
        if (!QTest::qWaitFor(
                [&] { return count(QStringLiteral("settings"), QStringLiteral("{good}")) > before; }, 10000))
            return false;
        for (int i = frames.size() - 1; i >= 0; --i) {
            if (frames.at(i).text1 == QLatin1String("{good}")) {
                QVariantMap map;
                return unpackArgs(frames.at(i).bytes, map) && map.contains(QStringLiteral("zandorComPort"));
            }
        }
        return false;
    }

    bool isOpen() const { return socket.state() == QAbstractSocket::ConnectedState; }
};

// A settings record whose map holds a value announcing far more elements than it has.
QByteArray hostileSettings(quint32 type, quint32 count)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepareStream(stream);
    stream << quint32(1) << QStringLiteral("tunelinkAddresses") << type << qint8(0) << count;
    return bytes;
}

// Lists nested far deeper than any setting: each level a few bytes.
QByteArray deeplyNestedSettings(int depth)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepareStream(stream);
    stream << quint32(1) << QStringLiteral("tunelinkAddresses");
    for (int i = 0; i < depth; ++i)
        stream << quint32(QMetaType::QVariantList) << qint8(0) << quint32(1);
    stream << quint32(QMetaType::QString) << qint8(0) << QStringLiteral("x");
    return bytes;
}

QByteArray discoveryQuery(int paddingBytes)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepareStream(stream);
    stream << quint32(0x5a445343) << quint8(1) << quint8(ZandorDetection::Query) << QStringLiteral("ZANDOR6");
    if (paddingBytes > 0)
        stream << QByteArray(paddingBytes, '\0');
    return bytes;
}

enum Attack {
    HugeCountSettings,
    TooManyConnections,
    OverIncomingBudget,
    StopsReading,
    HugeLogText,
    WrongPasswords,
    DiscoveryQueries
};

const QString Password = QStringLiteral("chosen-by-the-user");

} // namespace

class tst_EngineHardening : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;
    std::unique_ptr<QTemporaryDir> m_home;
    ZandorDetection::Config m_discovery;

    std::unique_ptr<Settings> makeSettings(const QString& password)
    {
        m_home = std::make_unique<QTemporaryDir>();
        QDir().mkpath(m_home->filePath(QStringLiteral("data")));
        QDir().mkpath(m_home->filePath(QStringLiteral("app")));
        auto settings = std::make_unique<Settings>(m_home->filePath(QStringLiteral("app")),
            m_home->filePath(QStringLiteral("data")), QStringLiteral("testhost"), QStringLiteral("tester"),
            true);
        settings->setZandorComPassword(password.isEmpty()
                ? Settings::defaultComPassword(m_home->filePath(QStringLiteral("app")))
                : password);
        settings->setZandorComPort(0);
        return settings;
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        m_discovery.bindAddress = QHostAddress::LocalHost;
        m_discovery.target = QHostAddress::LocalHost;
        m_discovery.requestPort = freeUdpPort();
        m_discovery.announcePort = freeUdpPort();
        ZandorDetection::setConfig(m_discovery);
    }

    void init()
    {
        Wire::Timing timing;
        timing.loginTimeoutMs = 3000;
        timing.loginDelayStepMs = 1;
        timing.loginDelayMaxMs = 20;
        Wire::setTiming(timing);
    }

    void attackWhileAGoodFrontEndIsServed_data()
    {
        QTest::addColumn<int>("attack");
        QTest::newRow("huge counts inside setSettings") << int(HugeCountSettings);
        QTest::newRow("too many connections") << int(TooManyConnections);
        QTest::newRow("frames over the engine-wide budget") << int(OverIncomingBudget);
        QTest::newRow("a front end that stops reading") << int(StopsReading);
        QTest::newRow("a 10 MB log text") << int(HugeLogText);
        QTest::newRow("50 wrong passwords") << int(WrongPasswords);
        QTest::newRow("unpadded and padded discovery queries") << int(DiscoveryQueries);
    }

    void attackWhileAGoodFrontEndIsServed()
    {
        QFETCH(int, attack);
        auto settings = makeSettings(Password);
        settings->setValue(QStringLiteral("zandorComMaxLoggingIn"), 8);
        settings->setValue(QStringLiteral("zandorComMaxClients"), 4);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        EngineServer::Limits limits = backend.server()->limits();
        QCOMPARE(limits.maxLoggingIn, 8);
        QCOMPARE(limits.maxClients, 4);
        // Smaller budgets than the shipped ones, so that the rows stay quick.
        if (attack == OverIncomingBudget)
            limits.incomingBudget = 4 * 1024 * 1024;
        if (attack == StopsReading)
            limits.maxBacklog = 512 * 1024;
        backend.server()->setLimits(limits);
        QSignalSpy rejected(backend.server(), &EngineServer::clientRejected);

        RawPeer good;
        QVERIFY(good.open(port));
        QCOMPARE(good.login(Password), int(Wire::Welcome));
        QVERIFY(good.settingsRoundTrip());

        QObject owner;
        switch (Attack(attack)) {
        case HugeCountSettings: {
            auto* attacker = new RawPeer;
            attacker->setParent(&owner);
            QVERIFY(attacker->open(port));
            QCOMPARE(attacker->login(Password), int(Wire::Welcome));
            for (const QByteArray& bytes : { hostileSettings(QMetaType::QVariantList, 0x7fffffffu),
                     hostileSettings(QMetaType::QStringList, 0x7fffffffu),
                     hostileSettings(QMetaType::QVariantMap, 0x10000000u), deeplyNestedSettings(100000) })
                attacker->request(QStringLiteral("core."), QStringLiteral("setSettings"), bytes);
            QVERIFY(good.settingsRoundTrip());
            QVERIFY(settings->tunelinkAddresses().isEmpty());
            break;
        }
        case TooManyConnections: {
            QSignalSpy accepted(backend.server(), &QTcpServer::newConnection);
            QList<RawPeer*> idle;
            for (int i = 0; i < 40; ++i) {
                auto* peer = new RawPeer;
                peer->setParent(&owner);
                peer->socket.connectToHost(QHostAddress::LocalHost, port);
                idle.append(peer);
            }
            // Eight may wait for their login; the rest are closed at once.
            QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 40, 10000);
            QCOMPARE(backend.server()->loggingInCount(), 8);
            QTRY_VERIFY_WITH_TIMEOUT(
                std::count_if(idle.begin(), idle.end(), [](RawPeer* p) { return p->isOpen(); }) <= 8, 10000);
            QVERIFY(rejected.size() <= 2); // one line a second, not one per connection
            for (RawPeer* peer : idle)
                delete peer;
            QTRY_COMPARE(backend.server()->loggingInCount(), 0);
            // Four may be logged in at once: the good one and three more.
            QList<RawPeer*> logged;
            for (int i = 0; i < 3; ++i) {
                auto* peer = new RawPeer;
                peer->setParent(&owner);
                QVERIFY(peer->open(port));
                QCOMPARE(peer->login(Password), int(Wire::Welcome));
                logged.append(peer);
            }
            RawPeer extra;
            QVERIFY(extra.open(port));
            QCOMPARE(extra.login(Password), int(Wire::Refused));
            break;
        }
        case OverIncomingBudget: {
            QList<RawPeer*> senders;
            for (int i = 0; i < 2; ++i) {
                auto* peer = new RawPeer;
                peer->setParent(&owner);
                QVERIFY(peer->open(port));
                QCOMPARE(peer->login(Password), int(Wire::Welcome));
                senders.append(peer);
            }
            // Each announces a 3 MiB frame and sends its start: together over the 4 MiB budget.
            for (RawPeer* peer : senders)
                peer->socket.write(lengthPrefix(3 * 1024 * 1024) + QByteArray(1024, 'x'));
            QTRY_VERIFY_WITH_TIMEOUT(
                std::count_if(senders.begin(), senders.end(), [](RawPeer* p) { return p->isOpen(); }) == 1,
                10000);
            break;
        }
        case StopsReading: {
            auto* attacker = new RawPeer;
            attacker->setParent(&owner);
            QVERIFY(attacker->open(port));
            QCOMPARE(attacker->login(Password), int(Wire::Welcome));
            // It stops reading: Qt keeps at most 4 KiB for it, the kernel's buffers fill, then ours.
            attacker->disconnect(&attacker->socket, nullptr, attacker, nullptr);
            attacker->socket.setReadBufferSize(4096);
            QSignalSpy dropped(&attacker->socket, &QTcpSocket::disconnected);
            for (int round = 0; round < 40 && dropped.isEmpty(); ++round) {
                for (int i = 0; i < 500; ++i)
                    attacker->request(QStringLiteral("core."), QStringLiteral("settings"), QByteArray());
                dropped.wait(200);
            }
            QTRY_VERIFY_WITH_TIMEOUT(!dropped.isEmpty(), 10000);
            bool named = false;
            for (const QList<QVariant>& args : qAsConst(rejected))
                named = named || args.at(1).toString().contains(QStringLiteral("does not read"));
            QVERIFY(named);
            break;
        }
        case HugeLogText: {
            auto* attacker = new RawPeer;
            attacker->setParent(&owner);
            QVERIFY(attacker->open(port));
            QCOMPARE(attacker->login(Password), int(Wire::Welcome));
            attacker->request(QStringLiteral("core."), QStringLiteral("log"),
                packArgs(qint32(0), QStringLiteral("attacker"), QString(5 * 1024 * 1024, QLatin1Char('L')),
                    QString(), quint64(0)));
            auto logged = [&good](QString* text) {
                for (const Wire::Decoded& frame : qAsConst(good.frames)) {
                    qint32 level = 0;
                    QString source, message, fileId;
                    quint64 node = 0;
                    if (frame.text2 == QLatin1String("logSent")
                        && unpackArgs(frame.bytes, level, source, message, fileId, node)
                        && source == QLatin1String("attacker")) {
                        *text = message;
                        return true;
                    }
                }
                return false;
            };
            QString text;
            QTRY_VERIFY_WITH_TIMEOUT(logged(&text), 20000);
            QVERIFY(text.size() < 64 * 1024 + 100);
            QVERIFY(text.startsWith(QStringLiteral("LLLL")));
            QVERIFY(text.endsWith(QStringLiteral("characters cut]")));
            break;
        }
        case WrongPasswords: {
            QElapsedTimer clock;
            clock.start();
            int refused = 0;
            for (int i = 0; i < 50; ++i) {
                RawPeer guesser;
                QVERIFY(guesser.open(port));
                refused += guesser.login(QStringLiteral("guess %1").arg(i)) == int(Wire::Refused) ? 1 : 0;
            }
            QCOMPARE(refused, 50);
            int lines = 0;
            for (const QList<QVariant>& args : qAsConst(rejected))
                lines += args.at(1).toString().contains(QStringLiteral("wrong password")) ? 1 : 0;
            QVERIFY2(lines >= 1 && lines <= 1 + clock.elapsed() / 1000,
                qPrintable(QStringLiteral("%1 lines in %2 ms").arg(lines).arg(clock.elapsed())));
            break;
        }
        case DiscoveryQueries: {
            QUdpSocket asker;
            QVERIFY(asker.bind(QHostAddress(QHostAddress::LocalHost), 0));
            QSignalSpy answered(&asker, &QUdpSocket::readyRead);
            // Unpadded first: the answer would be several times its size, so none comes.
            asker.writeDatagram(discoveryQuery(0), QHostAddress::LocalHost, m_discovery.requestPort);
            asker.writeDatagram(discoveryQuery(1200), QHostAddress::LocalHost, m_discovery.requestPort);
            QVERIFY(answered.wait());
            QVERIFY(good.settingsRoundTrip());
            QList<QByteArray> answers;
            while (asker.hasPendingDatagrams())
                answers.append(asker.receiveDatagram().data());
            QCOMPARE(answers.size(), 1);
            QVERIFY(answers.first().size() <= discoveryQuery(1200).size());
            // A burst from one sender gets only a few answers.
            for (int i = 0; i < 20; ++i)
                asker.writeDatagram(discoveryQuery(1200), QHostAddress::LocalHost, m_discovery.requestPort);
            QVERIFY(answered.wait());
            QVERIFY(good.settingsRoundTrip());
            int burst = 0;
            while (asker.hasPendingDatagrams()) {
                asker.receiveDatagram();
                ++burst;
            }
            QVERIFY2(burst >= 1 && burst <= 8, qPrintable(QString::number(burst)));
            break;
        }
        }

        // The good front end is still served and was never dropped.
        QVERIFY(good.settingsRoundTrip());
        QVERIFY(good.isOpen());
    }

    // The bounded reader must still read every value a front end sends as Qt writes it.
    void settingsValuesReadAsQtWritesThem_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("int") << QVariant(-7) << true;
        QTest::newRow("uint") << QVariant(7u) << true;
        QTest::newRow("long long") << QVariant(-(qlonglong(1) << 40)) << true;
        QTest::newRow("unsigned long long") << QVariant(qulonglong(1) << 63) << true;
        QTest::newRow("double") << QVariant(60.391) << true;
        QTest::newRow("float") << QVariant(1.5f) << true;
        QTest::newRow("bool") << QVariant(true) << true;
        QTest::newRow("text") << QVariant(QStringLiteral("Bergen \u00e6")) << true;
        QTest::newRow("null text") << QVariant(QString()) << true;
        QTest::newRow("bytes") << QVariant(QByteArray("\0\1\2", 3)) << true;
        QTest::newRow("text list") << QVariant(QStringList { QStringLiteral("a"), QString() }) << true;
        QTest::newRow("nested") << QVariant(
            QVariantList { 1, QVariantMap { { QStringLiteral("k"), QVariantList { true } } } })
                                << true;
        QTest::newRow("no value") << QVariant() << true;
        QTest::newRow("a date is no setting") << QVariant(QDate(2026, 12, 17)) << false;
        QTest::newRow("a registered type is no setting") << QVariant::fromValue(QSize(1, 2)) << false;
    }

    void settingsValuesReadAsQtWritesThem()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        const QVariantMap written { { QStringLiteral("key"), value }, { QStringLiteral("other"), 1 } };
        QVariantMap read;
        QCOMPARE(unpackArgs(packArgs(written), read), accepted);
        if (accepted) {
            QCOMPARE(read, written);
            QCOMPARE(read.value(QStringLiteral("key")).userType(), value.userType());
        }
    }

    void refusedLoginsFromOneAddressWaitLongerEachTime()
    {
        Wire::Timing timing = Wire::timing();
        timing.loginDelayStepMs = 400;
        timing.loginDelayMaxMs = 5000;
        Wire::setTiming(timing);
        auto settings = makeSettings(Password);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        const QHostAddress loopback(QHostAddress::LocalHost);
        QCOMPARE(backend.server()->loginDelayMs(loopback), 0);
        int previous = 0;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            RawPeer guesser;
            QVERIFY(guesser.open(port));
            QCOMPARE(guesser.login(QStringLiteral("guess")), int(Wire::Refused));
            // The attempt waited out the previous delay; the next one waits twice as long.
            const int delay = backend.server()->loginDelayMs(loopback);
            QVERIFY2(delay > previous / 2 && delay <= 400 << (attempt - 1),
                qPrintable(QStringLiteral("attempt %1: %2 ms").arg(attempt).arg(delay)));
            previous = 400 << (attempt - 1);
        }
        // Every loopback address counts as one place.
        QVERIFY(backend.server()->loginDelayMs(QHostAddress(QStringLiteral("127.0.0.2"))) > 0);
        // The right password still gets in (after the delay) and clears the record.
        RawPeer owner;
        QVERIFY(owner.open(port));
        QCOMPARE(owner.login(Password), int(Wire::Welcome));
        QCOMPARE(backend.server()->loginDelayMs(loopback), 0);
    }

    void shippedPasswordLogsInThisUsersOwnPrograms()
    {
        auto settings = makeSettings(QString());
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        QVERIFY(backend.server()->sameUserOnly());
        RawPeer mine;
        QVERIFY(mine.open(port));
        for (auto* ask : { &EngineServer::socketOwner, &EngineServer::socketOwnerFromTables })
            QCOMPARE(ask(mine.socket.localAddress(), mine.socket.localPort(), mine.socket.peerAddress(),
                         mine.socket.peerPort()),
                qint64(::geteuid()));
        QCOMPARE(mine.login(settings->zandorComPassword()), int(Wire::Welcome));
        QVERIFY(mine.settingsRoundTrip());
        // A password of the user's own turns the check off.
        settings->setZandorComPassword(Password);
        QVERIFY(!backend.server()->sameUserOnly());
    }

    void shippedPasswordServesItsOwnUserOnly_data()
    {
        QTest::addColumn<bool>("shipped");
        QTest::newRow("shipped password") << true;
        QTest::newRow("chosen password") << false;
    }

    void shippedPasswordServesItsOwnUserOnly()
    {
        QFETCH(bool, shipped);
        if (::geteuid() != 0)
            QSKIP("needs root to open a socket as another user");
        auto settings = makeSettings(shipped ? QString() : Password);
        const QString password = settings->zandorComPassword();
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        QCOMPARE(backend.server()->sameUserOnly(), shipped);

        RawPeer mine;
        QVERIFY(mine.open(port));
        QCOMPARE(mine.login(password), int(Wire::Welcome));

        // The other user's socket: made while this process acts as "nobody", then handed to Qt.
        const uid_t nobody = 65534;
        QCOMPARE(::seteuid(nobody), 0);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QCOMPARE(::seteuid(0), 0);
        QVERIFY(fd >= 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Loopback connects complete in the kernel's backlog, before the server accepts.
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        RawPeer theirs;
        QVERIFY(theirs.socket.setSocketDescriptor(fd));
        // Both ways of asking the kernel name the owner of each end.
        for (auto* ask : { &EngineServer::socketOwner, &EngineServer::socketOwnerFromTables }) {
            QCOMPARE(ask(theirs.socket.localAddress(), theirs.socket.localPort(), theirs.socket.peerAddress(),
                         theirs.socket.peerPort()),
                qint64(nobody));
            QCOMPARE(ask(mine.socket.localAddress(), mine.socket.localPort(), mine.socket.peerAddress(),
                         mine.socket.peerPort()),
                qint64(::geteuid()));
        }
        QSignalSpy rejected(backend.server(), &EngineServer::clientRejected);
        QCOMPARE(theirs.login(password), shipped ? int(Wire::Refused) : int(Wire::Welcome));
        QCOMPARE(rejected.size(), shipped ? 1 : 0);
        if (shipped)
            QVERIFY(theirs.answer.reason.contains(QStringLiteral("wrong password")));
        QVERIFY(mine.settingsRoundTrip());
    }

    void nodeFilesOverTheWireWhileAGoodFrontEndIsServed_data()
    {
        QTest::addColumn<QString>("attack");
        QTest::addColumn<int>("nodes");
        QTest::newRow("a load of more nodes than the engine may hold") << QStringLiteral("load") << 20000;
        QTest::newRow("a new subtree over the node cap") << QStringLiteral("new") << 2000;
        QTest::newRow("a file id ending in a slash") << QStringLiteral("/") << 3;
        QTest::newRow("a file id ending in a dot") << QStringLiteral(".") << 3;
        QTest::newRow("a file id ending in a line feed") << QStringLiteral("\n") << 3;
    }

    void nodeFilesOverTheWireWhileAGoodFrontEndIsServed()
    {
        QFETCH(QString, attack);
        QFETCH(int, nodes);
        auto settings = makeSettings(Password);
        settings->setValue(QStringLiteral("engineMaxNodes"), 1000);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        const QString zdl = ZDLCommunications::topicName();
        auto fileOf = [](int count) {
            auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
            file->setFileId(QUuid::createUuid().toString());
            for (int i = 1; i < count; ++i) {
                BaseNodePtr group = BaseNode::create(BaseNode::GroupNodeType);
                group->setId(quint64(i));
                BaseNode::addChild(file, group);
            }
            return file;
        };
        auto lists = [](const RawPeer& peer) {
            QList<QStringList> all;
            for (const Wire::Decoded& frame : peer.frames) {
                QStringList ids;
                if (frame.text2 == QLatin1String("list") && unpackArgs(frame.bytes, ids))
                    all.append(ids);
            }
            return all;
        };
        auto toldRefused = [](const RawPeer& peer) {
            for (const Wire::Decoded& frame : peer.frames) {
                qint32 level = 0;
                QString source, message, fileId;
                quint64 node = 0;
                if (frame.text2 == QLatin1String("logSent")
                    && unpackArgs(frame.bytes, level, source, message, fileId, node)
                    && message.contains(QStringLiteral("refused"))
                    && message.contains(QStringLiteral("at most 1000 nodes")))
                    return true;
            }
            return false;
        };

        RawPeer good;
        QVERIFY(good.open(port));
        QCOMPARE(good.login(Password), int(Wire::Welcome));
        const FileNodePtr house = fileOf(10);
        good.request(
            zdl, QStringLiteral("loadRequest"), packArgs(ZDLCommunications::nodeRecord(house, true)));
        QTRY_COMPARE_WITH_TIMEOUT(lists(good).size(), 1, 10000);
        QCOMPARE(lists(good).first(), QStringList { house->fileId() });

        RawPeer attacker;
        QVERIFY(attacker.open(port));
        QCOMPARE(attacker.login(Password), int(Wire::Welcome));
        if (attack == QLatin1String("load")) {
            attacker.request(zdl, QStringLiteral("loadRequest"),
                packArgs(ZDLCommunications::nodeRecord(fileOf(nodes), true)));
            QTRY_VERIFY_WITH_TIMEOUT(toldRefused(attacker), 20000);
        } else if (attack == QLatin1String("new")) {
            BaseNodePtr subtree = BaseNode::create(BaseNode::GroupNodeType);
            for (int i = 1; i < nodes; ++i)
                BaseNode::addChild(subtree, BaseNode::create(BaseNode::GroupNodeType));
            attacker.request(zdl, QStringLiteral("newNodeRequest"),
                packArgs(qint32(ZDLTree::Into), house->fileId(), quint64(0),
                    ZDLCommunications::nodeRecord(subtree, true), QStringLiteral("attacker")));
            QTRY_VERIFY_WITH_TIMEOUT(attacker.count(QStringLiteral("newNode")) == 1, 20000);
            const auto answer = std::find_if(attacker.frames.cbegin(), attacker.frames.cend(),
                [](const Wire::Decoded& f) { return f.text2 == QLatin1String("newNode"); });
            QByteArray record;
            QString sender, refFile;
            quint64 refId = 0;
            qint32 mode = 0;
            bool ok = true;
            QVERIFY(unpackArgs(answer->bytes, record, sender, refFile, refId, mode, ok));
            QVERIFY(!ok);
            QTRY_VERIFY_WITH_TIMEOUT(toldRefused(attacker), 20000);
        } else {
            // The id names the file saved in the data directory: it must be refused, not saved
            // as a folder, a hidden file or a name with a line break.
            FileNodePtr odd = fileOf(nodes);
            odd->setFileId(odd->fileId().left(37) + attack);
            attacker.request(
                zdl, QStringLiteral("loadRequest"), packArgs(ZDLCommunications::nodeRecord(odd, true)));
            attacker.request(zdl, QStringLiteral("saveRequest"), packArgs(QString()));
            QTRY_VERIFY_WITH_TIMEOUT(attacker.count(QStringLiteral("save")) >= 1, 10000);
            const QDir saved(QDir(settings->dataPath()).filePath(QStringLiteral("zdl")));
            QCOMPARE(saved.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                QStringList { house->fileId().mid(1, 36) + QStringLiteral(".zdl") });
        }

        // Nothing of the attack was taken, and the good front end is still served.
        QCOMPARE(backend.engine()->tree().files().size(), 1);
        QCOMPARE(backend.engine()->tree().nodeCount(), quint64(10));
        const int before = lists(good).size();
        good.request(zdl, QStringLiteral("listRequest"), QByteArray(), QStringLiteral("{good}"));
        QTRY_COMPARE_WITH_TIMEOUT(lists(good).size(), before + 1, 10000);
        QCOMPARE(lists(good).last(), QStringList { house->fileId() });
        QVERIFY(good.settingsRoundTrip());
        QVERIFY(good.isOpen());
    }
};

QTEST_MAIN(tst_EngineHardening)
#include "tst_enginehardening.moc"
