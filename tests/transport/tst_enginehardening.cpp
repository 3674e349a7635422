// A hostile or careless local peer against a whole back end on loopback: each attack must end in
// a refusal or a closed connection while a good front end keeps being answered.
#include "datafiles.h"
#include "shared/backend.h"
#include "shared/engine.h"
#include "shared/engineserver.h"
#include "shared/framereader.h"
#include "shared/kvstore.h"
#include "shared/messagecodec.h"
#include "shared/settings.h"
#include "shared/wireprotocol.h"
#include "shared/zandordetection.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Nortavex;
using namespace DataFiles;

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

enum StoreAttack { HugeSetting, ManyLargeValues, PreloadTooLarge, SecondDamage, LinkedStores, FifoStores };

// Whether a peer was sent a log line containing the text.
bool hasLogLine(const RawPeer& peer, const QString& part)
{
    for (const Wire::Decoded& frame : peer.frames) {
        qint32 level = 0;
        QString source, message, fileId;
        quint64 node = 0;
        if (frame.text2 == QLatin1String("logSent")
            && unpackArgs(frame.bytes, level, source, message, fileId, node) && message.contains(part))
            return true;
    }
    return false;
}

// The times a file of the folder was put in place under the name (made, renamed onto it, or
// written and closed), from the folder's queued change notices.
int timesWritten(int notices, const QString& name)
{
    int times = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(notices, buffer, sizeof buffer);
        if (n <= 0)
            return times;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && QFile::decodeName(event->name) == name)
                ++times;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
}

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

    // The stored files against one peer's requests and a careless user's data directory, each
    // while a good front end keeps being answered.
    void storesWhileAGoodFrontEndIsServed_data()
    {
        QTest::addColumn<int>("attack");
        QTest::newRow("a 5 Mi character setting") << int(HugeSetting);
        QTest::newRow("40 large key values and one over the limit") << int(ManyLargeValues);
        QTest::newRow("a key-value preload too large to send") << int(PreloadTooLarge);
        QTest::newRow("stores damaged a second time") << int(SecondDamage);
        QTest::newRow("settings and key values that are links") << int(LinkedStores);
        QTest::newRow("FIFOs in place of the stores") << int(FifoStores);
    }

    void storesWhileAGoodFrontEndIsServed()
    {
        QFETCH(int, attack);
        m_home = std::make_unique<QTemporaryDir>();
        const QString app = m_home->filePath(QStringLiteral("app"));
        const QString data = m_home->filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(app));
        QVERIFY(QDir().mkpath(data));
        auto inData = [&data](const QString& name) { return data + QLatin1Char('/') + name; };
        const QString settingsFile = inData(Settings::storeFileName());
        const QString kvFile = inData(KVStore::fileName());
        const QString dmFile = inData(QStringLiteral("devicemanager.json"));
        const QString outside = m_home->filePath(QStringLiteral("outside.json"));
        const QString outsideKv = m_home->filePath(QStringLiteral("outside-kv.json"));
        const QByteArray outsideBytes("{\"city\":\"Linked\"}");
        const QByteArray outsideKvBytes("{\"k\":\"linked\"}");

        // What the user's data directory holds before the start.
        switch (StoreAttack(attack)) {
        case PreloadTooLarge: {
            // More than one frame may carry once packed, though every value is within the limit.
            QJsonObject values;
            for (int i = 0; i < 34; ++i)
                values.insert(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')),
                    QString(KVStore::DefaultMaxValueLength, QLatin1Char('p')));
            QVERIFY(writeAll(kvFile, QJsonDocument(values).toJson(QJsonDocument::Compact)));
            break;
        }
        case SecondDamage:
            QVERIFY(writeAll(kvFile + QStringLiteral(".broken"), "first key values"));
            QVERIFY(writeAll(kvFile, "{ \"second\": key values"));
            QVERIFY(writeAll(dmFile + QStringLiteral(".unreadable"), "first devices"));
            QVERIFY(writeAll(dmFile, "{ \"second\": devices"));
            break;
        case LinkedStores:
            QVERIFY(writeAll(outside, outsideBytes));
            QVERIFY(writeAll(outsideKv, outsideKvBytes));
            for (const QString& target : { outside, outsideKv })
                QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
            QVERIFY(QFile::link(outside, settingsFile));
            QVERIFY(QFile::link(outsideKv, kvFile));
            break;
        case FifoStores:
            for (const QString& path : { settingsFile, kvFile, dmFile })
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        default:
            break;
        }

        // The start runs on this thread: a FIFO it waited on is released after a bound, so that
        // the row fails rather than hangs.
        auto guard = std::make_unique<FifoGuard>(QStringList { settingsFile, kvFile, dmFile }, 10000);
        auto settings = std::make_unique<Settings>(
            app, data, QStringLiteral("testhost"), QStringLiteral("tester"), true);
        settings->setZandorComPassword(Password);
        settings->setZandorComPort(0);
        settings->setCity(QStringLiteral("Bergen"));
        if (attack == ManyLargeValues)
            QVERIFY(settings->setValue(QStringLiteral("kvMaxValueLength"), 64 * 1024));
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        QVERIFY2(!guard->finish(), "the start waited on a FIFO");

        RawPeer good;
        QVERIFY(good.open(port));
        QCOMPARE(good.login(Password), int(Wire::Welcome));
        QVERIFY(good.settingsRoundTrip());
        RawPeer peer;
        QVERIFY(peer.open(port));
        QCOMPARE(peer.login(Password), int(Wire::Welcome));
        KVStore& kv = backend.engine()->kvStore();

        switch (StoreAttack(attack)) {
        case HugeSetting: {
            peer.request(QStringLiteral("core."), QStringLiteral("setSettings"),
                packArgs(
                    QVariantMap { { QStringLiteral("city"), QString(5 * 1024 * 1024, QLatin1Char('c')) } }));
            // The sender is told; nothing changed, in memory or on disk.
            QTRY_VERIFY_WITH_TIMEOUT(hasLogLine(peer, QStringLiteral("settings were not changed")), 20000);
            QVERIFY(!hasLogLine(good, QStringLiteral("settings were not changed")));
            QVERIFY(good.settingsRoundTrip());
            QCOMPARE(settings->city(), QStringLiteral("Bergen"));
            QVERIFY(QFileInfo(settingsFile).size() <= Settings::maxStoreFileSize());
            // The next start reads every setting.
            Settings next(app, data, QStringLiteral("testhost"), QStringLiteral("tester"), true);
            QCOMPARE(next.city(), QStringLiteral("Bergen"));
            QCOMPARE(next.zandorComPassword(), Password);
            QVERIFY(!QFile::exists(settingsFile + QStringLiteral(".damaged")));
            break;
        }
        case ManyLargeValues: {
            const int notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            QVERIFY(notices >= 0);
            QVERIFY(::inotify_add_watch(notices, QFile::encodeName(data).constData(),
                        IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE)
                >= 0);
            QByteArray burst;
            for (int i = 0; i < 40; ++i)
                burst += Wire::messageFrame(QStringLiteral("kv."),
                    packArgs(QStringLiteral("big %1").arg(i), QString(60 * 1024, QLatin1Char('a' + i % 26))),
                    QStringLiteral("{raw}"), QStringLiteral("setValue"));
            burst += Wire::messageFrame(QStringLiteral("kv."),
                packArgs(QStringLiteral("over"), QString(64 * 1024 + 1, QLatin1Char('o'))),
                QStringLiteral("{raw}"), QStringLiteral("setValue"));
            peer.socket.write(burst);
            QTRY_VERIFY_WITH_TIMEOUT(good.count(QStringLiteral("valueChanged")) >= 40, 20000);
            QVERIFY(good.settingsRoundTrip());
            QCOMPARE(kv.values(QStringLiteral("*")).size(), 40);
            QVERIFY(!kv.contains(QStringLiteral("over")));
            QTRY_COMPARE(QJsonDocument::fromJson(readAll(kvFile)).object().size(), 40);
            // Far fewer writes of the whole file than sets: one per turn of the engine's event
            // loop, however many sets the turn took in.
            const int writes = timesWritten(notices, KVStore::fileName());
            ::close(notices);
            QVERIFY2(writes >= 1 && writes < 20, qPrintable(QStringLiteral("%1 writes").arg(writes)));
            QCOMPARE(good.count(QStringLiteral("valueChanged")), 40);
            break;
        }
        case PreloadTooLarge: {
            peer.request(QStringLiteral("kv."), QStringLiteral("preload"), packArgs(QStringLiteral("*")));
            QTRY_VERIFY_WITH_TIMEOUT(
                peer.count(QStringLiteral("preload"), QStringLiteral("{raw}")) == 1, 30000);
            QVERIFY(good.settingsRoundTrip());
            auto answered = [&peer](QString* pattern, QMap<QString, QString>* values) {
                for (const Wire::Decoded& frame : qAsConst(peer.frames)) {
                    if (frame.text2 == QLatin1String("preload"))
                        return unpackArgs(frame.bytes, *pattern, *values);
                }
                return false;
            };
            QString pattern;
            QMap<QString, QString> values;
            QVERIFY(answered(&pattern, &values));
            QCOMPARE(pattern, QStringLiteral("*"));
            QVERIFY(values.isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(hasLogLine(peer, QStringLiteral("too large to send")), 10000);
            // A preload that fits is still answered in full.
            peer.frames.clear();
            peer.request(QStringLiteral("kv."), QStringLiteral("preload"), packArgs(QStringLiteral("p07")));
            QTRY_VERIFY_WITH_TIMEOUT(
                peer.count(QStringLiteral("preload"), QStringLiteral("{raw}")) == 1, 30000);
            QVERIFY(answered(&pattern, &values));
            QCOMPARE(values.size(), 1);
            QCOMPARE(values.value(QStringLiteral("p07")).size(), KVStore::DefaultMaxValueLength);
            break;
        }
        case SecondDamage: {
            peer.request(QStringLiteral("kv."), QStringLiteral("setValue"),
                packArgs(QStringLiteral("k"), QStringLiteral("v")));
            QTRY_COMPARE(good.count(QStringLiteral("valueChanged")), 1);
            QVERIFY(good.settingsRoundTrip());
            // Both kept copies of each store, the first untouched.
            QCOMPARE(readAll(kvFile + QStringLiteral(".broken")), QByteArray("first key values"));
            QCOMPARE(readAll(kvFile + QStringLiteral(".broken.2")), QByteArray("{ \"second\": key values"));
            QCOMPARE(readAll(dmFile + QStringLiteral(".unreadable")), QByteArray("first devices"));
            QCOMPARE(readAll(dmFile + QStringLiteral(".unreadable.2")), QByteArray("{ \"second\": devices"));
            QTRY_COMPARE(
                QJsonDocument::fromJson(readAll(kvFile)).object().value(QStringLiteral("k")).toString(),
                QStringLiteral("v"));
            break;
        }
        case LinkedStores: {
            // Not read through the links either.
            QCOMPARE(settings->city(), QStringLiteral("Bergen"));
            QVERIFY(!kv.contains(QStringLiteral("k")));
            peer.request(QStringLiteral("core."), QStringLiteral("setSettings"),
                packArgs(QVariantMap { { QStringLiteral("city"), QStringLiteral("Oslo") } }));
            peer.request(QStringLiteral("kv."), QStringLiteral("setValue"),
                packArgs(QStringLiteral("k"), QStringLiteral("mine")));
            QTRY_COMPARE(good.count(QStringLiteral("valueChanged")), 1);
            QTRY_COMPARE(settings->city(), QStringLiteral("Oslo"));
            QVERIFY(good.settingsRoundTrip());
            QTRY_COMPARE(kindAt(kvFile), mode_t(S_IFREG));
            QTRY_COMPARE(
                QJsonDocument::fromJson(readAll(kvFile)).object().value(QStringLiteral("k")).toString(),
                QStringLiteral("mine"));
            // The targets as they were, content and mode; the links kept aside, our files in place.
            QCOMPARE(readAll(outside), outsideBytes);
            QCOMPARE(readAll(outsideKv), outsideKvBytes);
            QCOMPARE(modeOf(outside), mode_t(0644));
            QCOMPARE(modeOf(outsideKv), mode_t(0644));
            QCOMPARE(kindAt(settingsFile + QStringLiteral(".damaged")), mode_t(S_IFLNK));
            QCOMPARE(kindAt(kvFile + QStringLiteral(".broken")), mode_t(S_IFLNK));
            for (const QString& ours : { settingsFile, kvFile }) {
                QCOMPARE(kindAt(ours), mode_t(S_IFREG));
                QCOMPARE(modeOf(ours), mode_t(0600));
            }
            break;
        }
        case FifoStores: {
            peer.request(QStringLiteral("kv."), QStringLiteral("setValue"),
                packArgs(QStringLiteral("k"), QStringLiteral("v")));
            QTRY_COMPARE(good.count(QStringLiteral("valueChanged")), 1);
            QVERIFY(good.settingsRoundTrip());
            QCOMPARE(kindAt(settingsFile + QStringLiteral(".damaged")), mode_t(S_IFIFO));
            QCOMPARE(kindAt(kvFile + QStringLiteral(".broken")), mode_t(S_IFIFO));
            QCOMPARE(kindAt(dmFile + QStringLiteral(".unreadable")), mode_t(S_IFIFO));
            QCOMPARE(kindAt(settingsFile), mode_t(S_IFREG));
            QTRY_COMPARE(kindAt(kvFile), mode_t(S_IFREG));
            break;
        }
        }

        QVERIFY(good.settingsRoundTrip());
        QVERIFY(good.isOpen());
    }
};

QTEST_MAIN(tst_EngineHardening)
#include "tst_enginehardening.moc"
