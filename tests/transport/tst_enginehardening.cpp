// A hostile or careless local peer against a whole back end on loopback: each attack must end in
// a refusal or a closed connection while a good front end keeps being answered.
#include "shared/backend.h"
#include "shared/engine.h"
#include "shared/engineserver.h"
#include "shared/eventnode.h"
#include "shared/framereader.h"
#include "shared/messagecodec.h"
#include "shared/nodes.h"
#include "shared/settings.h"
#include "shared/wireprotocol.h"
#include "shared/zandordetection.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QUuid>
#include <QtEndian>
#include <QtTest>
#include <memory>

#include <arpa/inet.h>
#include <csignal>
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

// Texts the front ends were sent with `operation` ("console": console lines; "logSent": "source / message").
QStringList sentTexts(const QList<Wire::Decoded>& frames, const QString& operation)
{
    QStringList texts;
    for (const Wire::Decoded& frame : frames) {
        if (frame.text2 != operation)
            continue;
        if (operation == QLatin1String("logSent")) {
            qint32 level = 0;
            QString source, message, fileId;
            quint64 node = 0;
            if (unpackArgs(frame.bytes, level, source, message, fileId, node))
                texts << source + QStringLiteral(" / ") + message;
        } else {
            QString text;
            if (unpackArgs(frame.bytes, text))
                texts << text;
        }
    }
    return texts;
}

int countContaining(const QStringList& texts, const QString& part)
{
    return int(std::count_if(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(part); }));
}

// A macro run by the event "go" whose one command is a script action with this code.
FileNodePtr scriptActionFile(const QString& code)
{
    auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
    file->setFileId(QUuid::createUuid().toString());
    file->setId(1);
    BaseNodePtr macro = BaseNode::create(BaseNode::MacroCommandNodeType);
    macro->setId(2);
    BaseNode::addChild(file, macro);
    auto event = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
    event->setId(3);
    event->setEventString(QStringLiteral("go"));
    BaseNode::addChild(macro, event);
    auto script = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
    script->setId(4);
    script->setName(QStringLiteral("endless script"));
    script->setActionType(4); // the core actions
    script->setActionSubType(34); // script
    script->action()->setsValue1(code);
    BaseNode::addChild(macro, script);
    return file;
}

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

    // Lua that never ends or eats memory, from a peer's console or a script action: the run ends
    // with an error in the log, the good front end is answered and so is the next request.
    void luaRunsEndAtTheirLimits_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("asAction");
        QTest::addColumn<int>("runLimitMs");
        QTest::addColumn<QString>("error");
        const QString tooLong = QStringLiteral("script ran longer than 300 ms");
        QTest::newRow("endless loop") << "while true do end" << false << 300 << tooLong;
        QTest::newRow("endless loop catching its errors")
            << "while true do pcall(function() while true do end end) end" << false << 300 << tooLong;
        QTest::newRow("endless coroutine")
            << "coroutine.wrap(function() while true do end end)()" << false << 300 << tooLong;
        QTest::newRow("endless calls of a C function")
            << "while true do string.rep('x', 10) end" << false << 300 << tooLong;
        QTest::newRow("memory-hungry")
            << "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1048576) .. i end" << false << 0
            << "not enough memory";
        QTest::newRow("endless script action") << "while true do end" << true << 300 << tooLong;
        QTest::newRow("memory-hungry script action")
            << "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1048576) .. i end" << true << 0
            << "not enough memory";
    }

    void luaRunsEndAtTheirLimits()
    {
        QFETCH(QString, code);
        QFETCH(bool, asAction);
        QFETCH(int, runLimitMs);
        QFETCH(QString, error);
        auto settings = makeSettings(Password);
        const QString plugins = m_home->filePath(QStringLiteral("app/plugins"));
        QVERIFY(QDir().mkpath(plugins));
        QVERIFY(QFile::link(QStringLiteral(ZANDOR_PLUGIN_DIR "/libzandoractions.so"),
            plugins + QStringLiteral("/libzandoractions.so")));
        settings->setEnabledDevices({ 4 });
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        // Set while the engine runs: the limits apply at once.
        settings->setValue(QStringLiteral("luaRunLimitMs"), runLimitMs);
        settings->setValue(QStringLiteral("luaMemoryLimitMiB"), 32);

        RawPeer good;
        QVERIFY(good.open(port));
        QCOMPARE(good.login(Password), int(Wire::Welcome));
        QVERIFY(good.settingsRoundTrip());
        RawPeer attacker;
        QVERIFY(attacker.open(port));
        QCOMPARE(attacker.login(Password), int(Wire::Welcome));

        QString source;
        if (asAction) {
            QVERIFY(backend.engine()->tree().addFile(scriptActionFile(code)));
            backend.engine()->triggerEvent(QStringLiteral("go"), 1, {}, 1);
            source = QStringLiteral("Script Action - PCall / ");
        } else {
            attacker.request(QStringLiteral("lua."), QStringLiteral("runCode"), packArgs(code));
            source = QStringLiteral("Engine::runConsoleCode / ");
        }
        QVERIFY(good.settingsRoundTrip());
        QTRY_VERIFY_WITH_TIMEOUT(
            countContaining(sentTexts(good.frames, QStringLiteral("logSent")), error) == 1, 20000);
        const QStringList logs = sentTexts(good.frames, QStringLiteral("logSent"));
        QVERIFY2(countContaining(logs, source) == 1, qPrintable(logs.join(QLatin1Char('\n'))));
        if (!asAction)
            QCOMPARE(countContaining(sentTexts(good.frames, QStringLiteral("console")), error), 1);

        // The next request is answered, and Lua works as before.
        attacker.request(QStringLiteral("lua."), QStringLiteral("runCode"),
            packArgs(QStringLiteral("print('still here')")));
        QTRY_COMPARE_WITH_TIMEOUT(
            sentTexts(good.frames, QStringLiteral("console")).count(QStringLiteral("still here")), 1, 10000);
        QVERIFY(good.settingsRoundTrip());
        QVERIFY(good.isOpen() && attacker.isOpen());
    }

    // Event patterns that backtrack without end: each match stops at its limit and counts as no
    // match, one log line per node, while ordinary patterns beside them still match.
    void costlyPatternsCountAsNoMatch()
    {
        auto settings = makeSettings(Password);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        RawPeer good;
        QVERIFY(good.open(port));
        QCOMPARE(good.login(Password), int(Wire::Welcome));
        QVERIFY(good.settingsRoundTrip());

        auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
        file->setFileId(QUuid::createUuid().toString());
        file->setId(1);
        BaseNodePtr costly = BaseNode::create(BaseNode::MacroCommandNodeType);
        costly->setId(2);
        BaseNode::addChild(file, costly);
        quint64 id = 10;
        auto addPattern = [&id](const BaseNodePtr& macro, const QString& pattern) {
            auto event = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
            event->setId(id);
            event->setName(QStringLiteral("pattern %1").arg(id++));
            event->setEventString(pattern);
            event->setUseRegExp(true);
            BaseNode::addChild(macro, event);
        };
        for (int i = 0; i < 200; ++i)
            addPattern(costly, QStringLiteral("(a+)+$"));
        addPattern(costly, QStringLiteral("(.*a){12}$"));
        BaseNodePtr ordinary = BaseNode::create(BaseNode::MacroCommandNodeType);
        ordinary->setId(5);
        BaseNode::addChild(file, ordinary);
        addPattern(ordinary, QStringLiteral("a{40}!"));
        QVERIFY(backend.engine()->tree().addFile(file));

        QSignalSpy executed(backend.engine(), &Engine::nodeExecuted);
        QSignalSpy done(backend.engine(), &Engine::eventProcessed);
        QSignalSpy logged(backend.engine(), &Engine::logSent);
        const QString event = QString(40, QLatin1Char('a')) + QLatin1Char('!');
        QCOMPARE(event.size(), 41);
        for (int round = 1; round <= 2; ++round) {
            backend.engine()->triggerEvent(event, 1, {}, 1);
            QVERIFY(good.settingsRoundTrip());
            QTRY_COMPARE_WITH_TIMEOUT(done.size(), round, 20000);
            QList<quint64> ran;
            for (const QList<QVariant>& args : qAsConst(executed))
                ran << args.at(1).toULongLong();
            QCOMPARE(ran, (round == 1 ? QList<quint64> { 5 } : QList<quint64> { 5, 5 }));
            QStringList lines;
            for (const QList<QVariant>& args : qAsConst(logged)) {
                if (args.at(2).toString().contains(QStringLiteral("pattern too costly")))
                    lines << args.at(2).toString();
            }
            // Once per node, not once per event.
            QCOMPARE(lines.size(), 201);
            QCOMPARE(lines.filter(QStringLiteral("(.*a){12}$")).size(), 1);
        }
        QVERIFY(good.isOpen());
    }

    // A termination signal while the program's own back end runs a script that never ends: the
    // script ends and the program exits cleanly.
    void terminationEndsARunningScript()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        for (const char* dir : { "runtime", "data", "config" })
            QVERIFY(QDir().mkpath(home.filePath(QLatin1String(dir))));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("data/Nortavex/Zandor 6"))));
        {
            // No time budget: only the termination may end the script.
            Settings stored(QFileInfo(QStringLiteral(ZANDOR6_PROGRAM)).absolutePath(),
                home.filePath(QStringLiteral("data/Nortavex/Zandor 6")), QStringLiteral("testhost"),
                QStringLiteral("tester"), true);
            stored.setValue(QStringLiteral("luaRunLimitMs"), 0);
        }
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ZANDOR6_NO_MESSAGE_BOXES"), QStringLiteral("1"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        connect(&program, &QProcess::readyRead, this, [&] { output += program.readAll(); });
        program.start(QStringLiteral(ZANDOR6_PROGRAM),
            { QStringLiteral("--inproc"), QStringLiteral("--port=%1").arg(port),
                QStringLiteral("--password=") + Password });
        QVERIFY(program.waitForStarted(10000));
        auto end = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(10000);
            }
        });

        RawPeer peer;
        QTRY_VERIFY_WITH_TIMEOUT(peer.open(port), 60000);
        QCOMPARE(peer.login(Password), int(Wire::Welcome));
        QVERIFY(peer.settingsRoundTrip());
        // Frames wait for the engine's thread, which the loop holds: the script tells of its start
        // through a file.
        const QString started = home.filePath(QStringLiteral("started"));
        peer.request(QStringLiteral("lua."), QStringLiteral("runCode"),
            packArgs(QStringLiteral("io.open('%1', 'w'):close() while true do end").arg(started)));
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(started), output.right(3000).constData(), 20000);

        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY2(program.waitForFinished(60000), output.right(3000).constData());
        output += program.readAll();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
            output.right(3000).constData());
    }
};

QTEST_MAIN(tst_EngineHardening)
#include "tst_enginehardening.moc"
