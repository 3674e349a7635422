// A hostile or careless local peer against a whole back end on loopback: each attack must end in
// a refusal or a closed connection while a good front end keeps being answered.
#include "datafiles.h"
#include "eventmacrofile.h"
#include "heldport.h"
#include "programprocess.h"
#include "shared/backend.h"
#include "shared/corecommunications.h"
#include "shared/engine.h"
#include "shared/engineserver.h"
#include "shared/eventnode.h"
#include "shared/framereader.h"
#include "shared/kvstore.h"
#include "shared/messagecodec.h"
#include "shared/nodes.h"
#include "shared/settings.h"
#include "shared/wireprotocol.h"
#include "shared/zandordetection.h"
#include "shared/zdlcommunications.h"
#include "wirepeer.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QUuid>
#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Nortavex;
using namespace DataFiles;

namespace
{

QByteArray lengthPrefix(quint32 length)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(length, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

// A peer speaking the wire protocol byte by byte, as any local program could (over TLS once its
// socket is encrypted).
class RawPeer : public ZandorTest::WirePeer
{
public:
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
    auto script = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
    script->setId(4);
    script->setName(QStringLiteral("endless script"));
    script->setActionType(4); // the core actions
    script->setActionSubType(34); // script
    script->action()->setsValue1(code);
    return ZandorTest::eventMacroFile(QStringLiteral("go"), script);
}

const QString Password = QStringLiteral("chosen-by-the-user");
enum StoreAttack { HugeSetting, ManyLargeValues, PreloadTooLarge, SecondDamage, LinkedStores, FifoStores };

// Whether a peer was sent a log line containing the text.
bool hasLogLine(const RawPeer& peer, const QString& part)
{
    return countContaining(sentTexts(peer.frames, QStringLiteral("logSent")), part) > 0;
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

const uid_t Nobody = 65534;

// A TCP connection to the back end opened as another local user (needs root): the socket is
// made while this process acts as that user, then connected as usual. -1 on failure.
int connectAs(uid_t user, quint16 port)
{
    if (::seteuid(user) != 0)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::seteuid(0) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Loopback connects complete in the kernel's backlog, before the server accepts.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Log lines from one source that reached a peer, counted as they come (bursts are long).
struct LogLines {
    const RawPeer& peer;
    QString source;
    int scanned = 0;
    int count = 0;

    int operator()()
    {
        for (; scanned < peer.frames.size(); ++scanned) {
            const Wire::Decoded& frame = peer.frames.at(scanned);
            qint32 level = 0;
            QString from, message, fileId;
            quint64 node = 0;
            count += frame.text2 == QLatin1String("logSent")
                    && unpackArgs(frame.bytes, level, from, message, fileId, node) && from == source
                ? 1
                : 0;
        }
        return count;
    }
};

QByteArray logRequest(const QString& source, int characters)
{
    return packArgs(qint32(0), source, QString(characters, QLatin1Char('x')), QString(), quint64(0));
}

// Every diagnostic line written while it lives (formatted as Qt would print it), with the
// engine's debug lines switched on.
class DiagnosticLines
{
public:
    DiagnosticLines()
    {
        s_lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("zandor.engine.debug=true"));
        s_previous = qInstallMessageHandler(&DiagnosticLines::handle);
    }
    ~DiagnosticLines()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList lines() { return s_lines; }
    static QString longest()
    {
        QString found;
        for (const QString& line : qAsConst(s_lines))
            found = line.size() > found.size() ? line : found;
        return found;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        s_lines.append(qFormatLogMessage(type, context, text));
    }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// Counts every loopback address but 127.0.0.1 as another computer, so that the attacks from many
// addresses and networks below can be played on this one.
class OtherComputersServer : public EngineServer
{
public:
    using EngineServer::EngineServer;

protected:
    bool onThisComputer(const QHostAddress& address) const override
    {
        bool isIpv4 = false;
        const quint32 ipv4 = address.toIPv4Address(&isIpv4);
        return isIpv4 ? ipv4 == 0x7f000001u : address.isLoopback();
    }
};

// A server that listens on 127.0.0.1 and takes peers of every loopback address as other computers.
struct NetworkFixture {
    EngineHub hub;
    OtherComputersServer server { hub };
    NetworkFixture()
    {
        server.setPassword(Password);
        server.setIdentity(
            QStringLiteral("{server-id}"), QStringLiteral("testhost"), QStringLiteral("6.0.0.94"));
        server.listen(QHostAddress::LocalHost, 0);
    }
};

// A peer at an address of its own that logs in when the hello comes (after the round trip of a
// distant network, if given); `answer` is then the kind of the server's answer.
class Guesser : public RawPeer
{
public:
    int answer = 0;

    Guesser(const QHostAddress& from, quint16 port, const QString& password, int roundTripMs = 0)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this, password, roundTripMs] {
            if (answer != 0)
                return;
            if (!hello.ok) {
                if (frames.isEmpty())
                    return;
                hello = frames.takeFirst();
                const QByteArray clientNonce = Wire::randomNonce();
                const QByteArray login = Wire::loginFrame(clientNonce,
                    Wire::proof(
                        QStringLiteral("client"), password, hello.nonce, clientNonce, hello.id, QByteArray()),
                    QStringLiteral("raw"), QStringLiteral("1"));
                QTimer::singleShot(roundTripMs, this, [this, login] { socket.write(login); });
            }
            if (!frames.isEmpty())
                answer = int(frames.takeFirst().kind);
        });
        socket.bind(from, 0);
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool done() const { return answer != 0 || socket.state() == QAbstractSocket::UnconnectedState; }
};

// The n-th address of a spread over `networks` IPv4 /24 networks (127.x.y.0/24, never 127.0.0.0/24).
QHostAddress spreadAddress(int n, int networks)
{
    const int network = n % networks;
    const int host = 1 + n / networks;
    return QHostAddress(quint32(
        0x7f000000u | quint32(10 + network / 256) << 16 | quint32(network % 256) << 8 | quint32(host)));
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
        m_discovery.requestPort = ZandorTest::heldUdpPort();
        m_discovery.announcePort = ZandorTest::heldUdpPort();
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
        QCOMPARE(limits.maxLoggingInPerSource, 4);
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
            // From one place four may wait for their login; the rest are closed at once.
            QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 40, 10000);
            QCOMPARE(backend.server()->loggingInCount(), 4);
            QTRY_VERIFY_WITH_TIMEOUT(
                std::count_if(idle.begin(), idle.end(), [](RawPeer* p) { return p->isOpen(); }) <= 4, 10000);
            QVERIFY(rejected.size() <= 2); // one line a second, not one per connection
            for (RawPeer* peer : idle)
                delete peer;
            QTRY_COMPARE(backend.server()->loggingInCount(), 0);
            // Four may be logged in at once: the good one and three more; past those, the few
            // slots kept for the owner's own front ends (every peer here is this user's).
            QList<RawPeer*> logged;
            for (int i = 0; i < 3 + limits.ownerReserve; ++i) {
                auto* peer = new RawPeer;
                peer->setParent(&owner);
                QVERIFY(peer->open(port));
                QCOMPARE(peer->login(Password), int(Wire::Welcome));
                logged.append(peer);
            }
            QVERIFY(limits.ownerReserve > 0);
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
            // Each announces a 3 MiB frame and sends most of it: together over the 4 MiB budget.
            for (RawPeer* peer : senders)
                peer->socket.write(lengthPrefix(3 * 1024 * 1024) + QByteArray(5 * 512 * 1024, 'x'));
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
            // It stops reading: Qt keeps at most 4 KiB for it, the kernel's buffers fill, then ours,
            // and they stay full.
            Wire::Timing timing = Wire::timing();
            timing.stalledReaderMs = 500;
            Wire::setTiming(timing);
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
            const QString prefix = QStringLiteral("attacker / ");
            auto logged = [&good, &prefix](QString* text) {
                const QStringList lines = sentTexts(good.frames, QStringLiteral("logSent"));
                for (const QString& line : lines) {
                    if (line.startsWith(prefix)) {
                        *text = line.mid(prefix.size());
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
    // When every slot before the login is taken, a newcomer still gets in: the busiest place
    // gives up its oldest connection, and one place holds only its share of the slots.
    void preLoginSlotsStayOpenToNewcomers_data()
    {
        QTest::addColumn<bool>("otherUser");
        QTest::addColumn<int>("perSource");
        QTest::addColumn<int>("crowd");
        // Here one place may hold every slot.
        QTest::newRow("this user's idle connections fill every slot") << false << 16 << 8;
        QTest::newRow("another user reconnects as it is closed") << true << 4 << 12;
    }

    void preLoginSlotsStayOpenToNewcomers()
    {
        QFETCH(bool, otherUser);
        QFETCH(int, perSource);
        QFETCH(int, crowd);
        if (otherUser && ::geteuid() != 0)
            QSKIP("needs root to open sockets as another user");
        auto settings = makeSettings(Password);
        settings->setValue(QStringLiteral("zandorComMaxLoggingIn"), 8);
        settings->setValue(QStringLiteral("zandorComMaxLoggingInPerSource"), perSource);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        QCOMPARE(backend.server()->limits().maxLoggingInPerSource, perSource);
        RawPeer good;
        QVERIFY(good.open(port));
        QCOMPARE(good.login(Password), int(Wire::Welcome));

        QObject owner;
        QList<QPointer<RawPeer>> first;
        bool attacking = true;
        std::function<void()> spawn = [&] {
            auto* peer = new RawPeer;
            peer->setParent(&owner);
            if (first.size() < crowd)
                first.append(peer);
            if (!otherUser) {
                peer->socket.connectToHost(QHostAddress::LocalHost, port);
                return;
            }
            const int fd = connectAs(Nobody, port);
            if (fd < 0 || !peer->socket.setSocketDescriptor(fd)) {
                QFAIL("cannot open a socket as another user");
                return;
            }
            // It comes back as soon as it is closed, as a hostile program would.
            connect(
                &peer->socket, &QAbstractSocket::disconnected, peer,
                [&, peer] {
                    peer->deleteLater();
                    if (attacking)
                        spawn();
                },
                Qt::QueuedConnection);
        };
        for (int i = 0; i < crowd; ++i)
            spawn();
        QTRY_COMPARE_WITH_TIMEOUT(backend.server()->loggingInCount(), qMin(8, perSource), 10000);

        // Newcomers from this user log in, one after the other, while the crowd stays.
        for (int i = 0; i < 3; ++i) {
            RawPeer newcomer;
            QVERIFY(newcomer.open(port));
            QCOMPARE(newcomer.login(Password), int(Wire::Welcome));
            QVERIFY(newcomer.settingsRoundTrip());
            QVERIFY(backend.server()->loggingInCount() <= 8);
        }
        if (otherUser) {
            // The other user never held more than its share, so nobody of this user was closed.
            QVERIFY(backend.server()->loggingInCount() <= perSource);
        } else {
            // Room was made by closing the oldest waiting connections.
            QTRY_VERIFY(first.first().isNull() || !first.first()->isOpen());
            QVERIFY(!first.last().isNull() && first.last()->isOpen());
        }
        attacking = false;
        QVERIFY(good.settingsRoundTrip());
        QVERIFY(good.isOpen());
    }

    // Refused logins slow down the user who made them, from whichever loopback address, and
    // never another local user.
    void loginSlowDownIsKeptPerLocalUser_data()
    {
        QTest::addColumn<bool>("otherUser");
        QTest::newRow("another local user guesses") << true;
        QTest::newRow("this user guesses from another loopback address") << false;
    }

    void loginSlowDownIsKeptPerLocalUser()
    {
        QFETCH(bool, otherUser);
        if (otherUser && ::geteuid() != 0)
            QSKIP("needs root to open a socket as another user");
        // Long enough that a login held by it would never be answered within the test.
        Wire::Timing timing = Wire::timing();
        timing.loginDelayStepMs = 30000;
        timing.loginDelayMaxMs = 60000;
        Wire::setTiming(timing);
        auto settings = makeSettings(Password);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);

        RawPeer guesser;
        if (otherUser) {
            const int fd = connectAs(Nobody, port);
            QVERIFY(fd >= 0);
            QVERIFY(guesser.socket.setSocketDescriptor(fd));
        } else {
            QVERIFY(guesser.socket.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
            QVERIFY(guesser.open(port));
        }
        QCOMPARE(guesser.login(QStringLiteral("guess")), int(Wire::Refused));
        const qint64 guessing = otherUser ? qint64(Nobody) : qint64(::geteuid());
        for (const char* address : { "127.0.0.1", "127.0.0.2", "127.0.0.3", "::1" })
            QVERIFY2(
                backend.server()->loginDelayMs(QHostAddress(QString::fromLatin1(address)), guessing) > 20000,
                address);
        // This user's next login waits only if this user guessed.
        QCOMPARE(backend.server()->loginDelayMs(QHostAddress::LocalHost) > 0, !otherUser);
        if (otherUser) {
            RawPeer mine;
            QVERIFY(mine.open(port));
            QCOMPARE(mine.login(Password), int(Wire::Welcome));
            QVERIFY(mine.settingsRoundTrip());
            QVERIFY(backend.server()->loginDelayMs(QHostAddress::LocalHost, guessing) > 20000);
        }
    }

    // Unfinished incoming frames are charged by what really arrived: announcing large frames
    // reserves nothing, and the one holding the most is cut, not the one that read last.
    void incomingBudgetChargesBytesReceived_data()
    {
        QTest::addColumn<int>("hogs");
        QTest::addColumn<int>("sentKiB"); // of each hog's 4 MiB frame
        QTest::addColumn<int>("shareKiB");
        QTest::addColumn<int>("hogsLeft");
        QTest::newRow("hogs announce large frames and send four bytes") << 2 << 0 << 8192 << 2;
        QTest::newRow("hogs send most of their frames") << 2 << 3584 << 8192 << 1;
        QTest::newRow("one peer over its share") << 1 << 3584 << 3072 << 0;
    }

    void incomingBudgetChargesBytesReceived()
    {
        QFETCH(int, hogs);
        QFETCH(int, sentKiB);
        QFETCH(int, shareKiB);
        QFETCH(int, hogsLeft);
        auto settings = makeSettings(Password);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        EngineServer::Limits limits = backend.server()->limits();
        limits.incomingBudget = 8 * 1024 * 1024;
        limits.incomingShare = qint64(shareKiB) * 1024;
        backend.server()->setLimits(limits);
        RawPeer good;
        QVERIFY(good.open(port));
        QCOMPARE(good.login(Password), int(Wire::Welcome));

        QObject owner;
        QList<RawPeer*> hogging;
        for (int i = 0; i < hogs; ++i) {
            auto* hog = new RawPeer;
            hog->setParent(&owner);
            QVERIFY(hog->open(port));
            QCOMPARE(hog->login(Password), int(Wire::Welcome));
            hogging.append(hog);
        }
        auto open = [&hogging] {
            return int(std::count_if(hogging.begin(), hogging.end(), [](RawPeer* p) { return p->isOpen(); }));
        };
        // Together they announce the whole budget, length prefixes included.
        for (RawPeer* hog : qAsConst(hogging))
            hog->socket.write(lengthPrefix(4 * 1024 * 1024 - 4) + QByteArray(qMax(4, sentKiB * 1024), 'h'));
        const qint64 sent = hogs * (4 + qMax(4, sentKiB * 1024));
        QTRY_VERIFY_WITH_TIMEOUT(backend.server()->incomingBytes() == sent || open() < hogs, 10000);

        // A 2 MiB upload of the good front end goes through.
        good.request(QStringLiteral("core."), QStringLiteral("log"),
            logRequest(QStringLiteral("upload"), 1024 * 1024));
        LogLines uploaded { good, QStringLiteral("upload") };
        QTRY_COMPARE_WITH_TIMEOUT(uploaded(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(open(), hogsLeft, 10000);
        QVERIFY(backend.server()->incomingBytes() <= limits.incomingBudget);
        QVERIFY(good.settingsRoundTrip());
        QVERIFY(good.isOpen());
    }

    // A front end busy with a burst of broadcasts is not dropped for the size of the burst while
    // it drains, however long that takes; what even a reading one may leave unsent is still
    // bounded.
    void slowReaderIsDroppedOnlyWhenItStalls_data()
    {
        QTest::addColumn<int>("ceilingKiB");
        QTest::addColumn<int>("stalledReaderMs");
        QTest::addColumn<int>("readEveryMs"); // 0: takes nothing until the burst is over
        QTest::addColumn<bool>("dropped");
        QTest::newRow("a front end that reads after the burst") << 256 * 1024 << 120000 << 0 << false;
        // Far longer over the limit than the stall time, but never that long without taking.
        QTest::newRow("a front end that drains slower than the burst comes")
            << 256 * 1024 << 2000 << 50 << false;
        QTest::newRow("a burst over the ceiling") << 4096 << 60000 << 0 << true;
    }

    void slowReaderIsDroppedOnlyWhenItStalls()
    {
        QFETCH(int, ceilingKiB);
        QFETCH(int, stalledReaderMs);
        QFETCH(int, readEveryMs);
        QFETCH(bool, dropped);
        Wire::Timing timing = Wire::timing();
        timing.stalledReaderMs = stalledReaderMs;
        Wire::setTiming(timing);
        auto settings = makeSettings(Password);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        EngineServer::Limits limits = backend.server()->limits();
        limits.maxBacklog = 512 * 1024;
        limits.backlogCeiling = qint64(ceilingKiB) * 1024;
        backend.server()->setLimits(limits);
        QSignalSpy rejected(backend.server(), &EngineServer::clientRejected);

        RawPeer good;
        QVERIFY(good.open(port));
        QCOMPARE(good.login(Password), int(Wire::Welcome));
        RawPeer busy;
        QVERIFY(busy.open(port));
        QCOMPARE(busy.login(Password), int(Wire::Welcome));
        // Busy elsewhere: it takes nothing from its socket until the burst is over, or a little
        // at a time.
        busy.disconnect(&busy.socket, nullptr, &busy, nullptr);
        busy.socket.setReadBufferSize(readEveryMs > 0 ? 64 * 1024 : 4096);
        QSignalSpy closed(&busy.socket, &QTcpSocket::disconnected);
        QTimer pace;
        connect(&pace, &QTimer::timeout, &busy, [&busy] { busy.take(); });
        if (readEveryMs > 0)
            pace.start(readEveryMs);

        // 20 MiB of broadcasts: each log line goes to every front end.
        const int lines = 160;
        for (int i = 0; i < lines; ++i)
            good.request(QStringLiteral("core."), QStringLiteral("log"),
                logRequest(QStringLiteral("burst"), 64 * 1024));
        LogLines goodLines { good, QStringLiteral("burst") };
        QTRY_COMPARE_WITH_TIMEOUT(goodLines(), lines, 60000);
        if (dropped) {
            // Closed on our side; it learns of it only when it reads again.
            QTRY_COMPARE_WITH_TIMEOUT(backend.server()->authenticatedCount(), 1, 10000);
            bool named = false;
            for (const QList<QVariant>& args : qAsConst(rejected))
                named = named || args.at(1).toString().contains(QStringLiteral("does not read"));
            QVERIFY(named);
        } else {
            QVERIFY(busy.isOpen());
            pace.stop();
            busy.socket.setReadBufferSize(0);
            connect(&busy.socket, &QTcpSocket::readyRead, &busy, [&busy] { busy.take(); });
            busy.take();
            LogLines busyLines { busy, QStringLiteral("burst") };
            QTRY_COMPARE_WITH_TIMEOUT(busyLines(), lines, 30000);
            QVERIFY(busy.settingsRoundTrip());
            QVERIFY(closed.isEmpty());
            QCOMPARE(backend.server()->authenticatedCount(), 2);
        }
        QVERIFY(good.settingsRoundTrip());
        QVERIFY(good.isOpen());
    }

    // A front end that falls behind while it keeps reading is sent fewer rows of the Log rather
    // than closed: past the thinning mark its rows are left out and counted, and once it has
    // caught up it is told how many.
    void aFrontEndFallingBehindIsThinned()
    {
        Wire::Timing timing = Wire::timing();
        timing.stalledReaderMs = 120000;
        Wire::setTiming(timing);
        auto settings = makeSettings(Password);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        EngineServer::Limits limits = backend.server()->limits();
        limits.maxBacklog = 256 * 1024;
        limits.thinBacklog = 2 * 1024 * 1024;
        backend.server()->setLimits(limits);
        QSignalSpy rejected(backend.server(), &EngineServer::clientRejected);

        RawPeer good;
        QVERIFY(good.open(port));
        QCOMPARE(good.login(Password), int(Wire::Welcome));
        RawPeer behind;
        QVERIFY(behind.open(port));
        QCOMPARE(behind.login(Password), int(Wire::Welcome));
        behind.disconnect(&behind.socket, nullptr, &behind, nullptr);
        behind.socket.setReadBufferSize(4096);
        QSignalSpy closed(&behind.socket, &QTcpSocket::disconnected);

        // 40 MiB of log lines, far more than the mark and what the kernel's buffers hold.
        const int lines = 1280;
        for (int i = 0; i < lines; ++i)
            good.request(QStringLiteral("core."), QStringLiteral("log"),
                logRequest(QStringLiteral("flood"), 32 * 1024));
        LogLines goodLines { good, QStringLiteral("flood") };
        QTRY_COMPARE_WITH_TIMEOUT(goodLines(), lines, 60000);
        // Answers to its own requests are never left out.
        behind.request(QStringLiteral("core."), QStringLiteral("settings"), QByteArray());

        behind.socket.setReadBufferSize(0);
        connect(&behind.socket, &QTcpSocket::readyRead, &behind, [&behind] { behind.take(); });
        behind.take();
        auto skippedTold = [&behind]() -> qint64 {
            qint64 total = -1;
            for (const Wire::Decoded& frame : qAsConst(behind.frames)) {
                qint64 count = 0;
                if (frame.text2 == QLatin1String("rowsSkipped") && unpackArgs(frame.bytes, count))
                    total = qMax<qint64>(total, 0) + count;
            }
            return total;
        };
        QTRY_VERIFY_WITH_TIMEOUT(skippedTold() > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(behind.frames.begin(), behind.frames.end(),
                [](const Wire::Decoded& f) { return f.text2 == QLatin1String("settings"); }),
            30000);
        LogLines behindLines { behind, QStringLiteral("flood") };
        // Every line is either there or counted as skipped, and far from all of them were sent.
        QTRY_COMPARE_WITH_TIMEOUT(behindLines() + skippedTold(), qint64(lines), 30000);
        QVERIFY(qint64(behindLines()) * 32 * 1024 < 24 * 1024 * 1024);
        QVERIFY(closed.isEmpty());
        QVERIFY(rejected.isEmpty());
        QCOMPARE(backend.server()->authenticatedCount(), 2);
    }

    // An answer too large for the wire still reaches whoever waits for it, as an empty record,
    // and the log says why.
    void answersOverTheWireLimitStillArrive_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("operation"); // asked after the code ran, if any
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("requester");
        QTest::newRow("an answer to the front end that asked")
            << QStringLiteral("big = string.rep('x', 34 * 1024 * 1024)") << QStringLiteral("variables")
            << QStringLiteral("luaVariables") << QStringLiteral("{good}");
        QTest::newRow("a notification to every front end")
            << QStringLiteral("print(string.rep('x', 34 * 1024 * 1024))") << QString()
            << QStringLiteral("console") << QString();
    }

    void answersOverTheWireLimitStillArrive()
    {
        QFETCH(QString, code);
        QFETCH(QString, operation);
        QFETCH(QString, answer);
        QFETCH(QString, requester);
        auto settings = makeSettings(Password);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        RawPeer good;
        QVERIFY(good.open(port));
        QCOMPARE(good.login(Password), int(Wire::Welcome));

        good.request(QStringLiteral("lua."), QStringLiteral("runCode"), packArgs(code));
        if (!operation.isEmpty())
            good.request(QStringLiteral("lua."), operation, packArgs(QStringLiteral("_G")), requester);
        auto arrived = [&] {
            for (const Wire::Decoded& frame : qAsConst(good.frames)) {
                if (frame.text2 == answer && frame.text1 == requester)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(arrived(), 20000);
        for (const Wire::Decoded& frame : qAsConst(good.frames)) {
            if (frame.text2 == answer && frame.text1 == requester)
                QVERIFY(frame.bytes.isEmpty());
        }
        QTRY_VERIFY(hasLogLine(good, QStringLiteral("too large")));
        QVERIFY(good.settingsRoundTrip());
        QVERIFY(good.isOpen());
    }

    // An empty password is no secret: like the shipped one it serves this computer's own user.
    void emptyPasswordServesThisUserOnly_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("empty password") << true;
        QTest::newRow("shipped password") << false;
    }

    void emptyPasswordServesThisUserOnly()
    {
        QFETCH(bool, empty);
        auto settings = makeSettings(QString());
        if (empty)
            settings->setZandorComPassword(QString());
        const QString password = settings->zandorComPassword();
        QCOMPARE(password.isEmpty(), empty);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        QCOMPARE(backend.server()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
        QVERIFY(backend.server()->sameUserOnly());
        RawPeer mine;
        QVERIFY(mine.open(port));
        QCOMPARE(mine.login(password), int(Wire::Welcome));
        if (::geteuid() == 0) {
            RawPeer theirs;
            const int fd = connectAs(Nobody, port);
            QVERIFY(fd >= 0);
            QVERIFY(theirs.socket.setSocketDescriptor(fd));
            QCOMPARE(theirs.login(password), int(Wire::Refused));
        }
        QVERIFY(mine.settingsRoundTrip());
    }

    // Over TLS 1.2 only suites with an ephemeral key exchange and authenticated encryption are
    // taken: a recorded session stays unreadable if the back end's key leaks later.
    void tlsTakesForwardSecretSuitesOnly_data()
    {
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("RSA key exchange, CBC") << QStringLiteral("AES128-SHA") << int(QSsl::TlsV1_2) << false;
        QTest::newRow("RSA key exchange, GCM")
            << QStringLiteral("AES256-GCM-SHA384") << int(QSsl::TlsV1_2) << false;
        QTest::newRow("ECDHE, CBC") << QStringLiteral("ECDHE-RSA-AES128-SHA") << int(QSsl::TlsV1_2) << false;
        QTest::newRow("ECDHE, GCM") << QStringLiteral("ECDHE-RSA-AES128-GCM-SHA256") << int(QSsl::TlsV1_2)
                                    << true;
        QTest::newRow("ECDHE, ChaCha20")
            << QStringLiteral("ECDHE-RSA-CHACHA20-POLY1305") << int(QSsl::TlsV1_2) << true;
        QTest::newRow("TLS 1.3") << QStringLiteral("TLS_AES_128_GCM_SHA256") << int(QSsl::TlsV1_3) << true;
    }

    void tlsTakesForwardSecretSuitesOnly()
    {
        QFETCH(QString, cipher);
        QFETCH(int, protocol);
        QFETCH(bool, accepted);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS library");
        const QSslCipher wanted(cipher);
        QVERIFY2(!wanted.isNull(), qPrintable(cipher));
        auto settings = makeSettings(Password);
        settings->setZandorComSecure(true);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        QVERIFY(backend.server()->isSecure());

        auto start = [port](RawPeer& peer, const QList<QSslCipher>& ciphers, QSsl::SslProtocol version) {
            QSslConfiguration configuration = peer.socket.sslConfiguration();
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            configuration.setProtocol(version);
            configuration.setCiphers(ciphers);
            peer.socket.setSslConfiguration(configuration);
            peer.socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        };
        RawPeer good;
        start(good, Wire::forwardSecretCiphers(), QSsl::TlsV1_2OrLater);
        QTRY_VERIFY_WITH_TIMEOUT(good.socket.isEncrypted(), 20000);
        QCOMPARE(good.login(Password), int(Wire::Welcome));

        RawPeer asking;
        start(asking, { wanted }, QSsl::SslProtocol(protocol));
        QTRY_VERIFY_WITH_TIMEOUT(
            asking.socket.isEncrypted() || asking.socket.state() == QAbstractSocket::UnconnectedState, 20000);
        QCOMPARE(asking.socket.isEncrypted(), accepted);
        if (accepted) {
            QCOMPARE(asking.socket.sessionCipher().name(), cipher);
            QCOMPARE(asking.login(Password), int(Wire::Welcome));
            QVERIFY(asking.settingsRoundTrip());
        }
        QVERIFY(good.settingsRoundTrip());
        QVERIFY(good.isOpen());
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
        // Every node is tried here, however long they take together: the per-event budget has
        // its own test.
        QVERIFY(settings->setValue(QStringLiteral("eventPatternBudgetMs"), 0));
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
        // No time budget: only the termination may end the script.
        ZandorTest::Program program;
        QVERIFY2(program.start(0), program.failure().constData());

        RawPeer peer;
        QVERIFY2(peer.open(program.port), program.failure().constData());
        QCOMPARE(peer.login(Password), int(Wire::Welcome));
        QVERIFY(peer.settingsRoundTrip());
        // Frames wait for the engine's thread, which the loop holds: the script tells of its start
        // through a file.
        const QString started = program.home.filePath(QStringLiteral("started"));
        peer.request(QStringLiteral("lua."), QStringLiteral("runCode"),
            packArgs(QStringLiteral("io.open('%1', 'w'):close() while true do end").arg(started)));
        QVERIFY2(
            program.waitFor([&] { return QFile::exists(started); }, 20000), program.failure().constData());

        QCOMPARE(::kill(pid_t(program.process.processId()), SIGTERM), 0);
        QVERIFY2(program.waitForExit(60000), program.failure().constData());
        QVERIFY2(program.process.exitStatus() == QProcess::NormalExit && program.process.exitCode() == 0,
            program.failure().constData());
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
            const QStringList lines = sentTexts(peer.frames, QStringLiteral("logSent"));
            return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
                return line.contains(QStringLiteral("refused"))
                    && line.contains(QStringLiteral("at most 1000 nodes"));
            });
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

    // The stored files against one peer's requests and a careless user's data directory, each
    // while a good front end keeps being answered.
    void storesWhileAGoodFrontEndIsServed_data()
    {
        QTest::addColumn<int>("attack");
        QTest::newRow("a 5 Mi character setting") << int(HugeSetting);
        QTest::newRow("40 large key values and one over the limit") << int(ManyLargeValues);
        QTest::newRow("a key-value preload too large for one frame") << int(PreloadTooLarge);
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
            // Announced as several answers, each within the frame limit and each a whole answer
            // of its own, which together hold every pair.
            QTRY_VERIFY_WITH_TIMEOUT(
                peer.count(QStringLiteral("preloadParts"), QStringLiteral("{raw}")) == 1, 30000);
            QString pattern;
            quint32 parts = 0;
            for (const Wire::Decoded& frame : qAsConst(peer.frames)) {
                if (frame.text2 == QLatin1String("preloadParts"))
                    QVERIFY(unpackArgs(frame.bytes, pattern, parts));
            }
            QCOMPARE(pattern, QStringLiteral("*"));
            QVERIFY(parts > 1);
            QTRY_VERIFY_WITH_TIMEOUT(
                peer.count(QStringLiteral("preload"), QStringLiteral("{raw}")) == int(parts), 30000);
            QVERIFY(good.settingsRoundTrip());
            auto answered = [&peer](QString* pattern, QMap<QString, QString>* values) {
                values->clear();
                for (const Wire::Decoded& frame : qAsConst(peer.frames)) {
                    if (frame.text2 != QLatin1String("preload"))
                        continue;
                    QMap<QString, QString> part;
                    if (!unpackArgs(frame.bytes, *pattern, part))
                        return false;
                    for (auto it = part.constBegin(); it != part.constEnd(); ++it)
                        values->insert(it.key(), it.value());
                }
                return true;
            };
            QMap<QString, QString> values;
            QVERIFY(answered(&pattern, &values));
            QCOMPARE(pattern, QStringLiteral("*"));
            QCOMPARE(values.size(), 34);
            for (const QString& value : qAsConst(values))
                QCOMPARE(value.size(), KVStore::DefaultMaxValueLength);
            QVERIFY(!hasLogLine(peer, QStringLiteral("too large to send")));
            // A preload that fits is answered in one.
            peer.frames.clear();
            peer.request(QStringLiteral("kv."), QStringLiteral("preload"), packArgs(QStringLiteral("p07")));
            QTRY_VERIFY_WITH_TIMEOUT(
                peer.count(QStringLiteral("preload"), QStringLiteral("{raw}")) == 1, 30000);
            QCOMPARE(peer.count(QStringLiteral("preloadParts")), 0);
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
    // Texts a peer chooses end up in diagnostic lines (an unknown topic or operation, a refused
    // key, a node that is not there): each line carries only a cut piece of them.
    void peerTextInDiagnosticLinesIsCut_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>(
            "arguments"); // 0: none, 1: a long key with an over-long value, 2: a long file id
        QTest::addColumn<QString>("line");
        const QString huge(1024 * 1024, QLatin1Char('t'));
        QTest::newRow("an unknown topic")
            << huge << QStringLiteral("x") << 0 << QStringLiteral("no service for topic");
        for (const char* topic : { "core.", "lua.", "kv.", "dm.", "plugin.", "zdl." })
            QTest::newRow(qPrintable(QStringLiteral("an unknown operation of %1").arg(QLatin1String(topic))))
                << QString::fromLatin1(topic) << huge << 0 << QStringLiteral("unknown operation");
        QTest::newRow("a key of an over-long value")
            << QStringLiteral("kv.") << QStringLiteral("setValue") << 1 << QStringLiteral("value of");
        QTest::newRow("a node to resume that is not there") << QStringLiteral(
            "core.") << QStringLiteral("resumeNode") << 2 << QStringLiteral("cannot resume at");
    }

    void peerTextInDiagnosticLinesIsCut()
    {
        QFETCH(QString, topic);
        QFETCH(QString, operation);
        QFETCH(int, arguments);
        QFETCH(QString, line);
        auto settings = makeSettings(Password);
        settings->setValue(QStringLiteral("kvMaxValueLength"), 16);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        RawPeer peer;
        QVERIFY(peer.open(port));
        QCOMPARE(peer.login(Password), int(Wire::Welcome));

        DiagnosticLines diagnostics;
        const QString huge(1024 * 1024, QLatin1Char('k'));
        QByteArray bytes;
        if (arguments == 1)
            bytes = packArgs(huge, QString(17, QLatin1Char('v')));
        else if (arguments == 2)
            bytes = packArgs(huge, quint64(7), WireEvent());
        peer.request(topic, operation, bytes);
        auto written = [&line] { return !DiagnosticLines::lines().filter(line).isEmpty(); };
        QTRY_VERIFY_WITH_TIMEOUT(written(), 20000);
        QVERIFY(peer.settingsRoundTrip());
        const QString longest = DiagnosticLines::longest();
        QVERIFY2(longest.size() < 2048, qPrintable(longest.left(300)));
        const QString named = DiagnosticLines::lines().filter(line).first();
        QVERIFY2(named.contains(QStringLiteral("more characters cut")), qPrintable(named.left(300)));
    }
    // What waits unsent for slow readers is bounded for all front ends together, not only per
    // front end: an answer that would pass the total closes the front end holding the most, and
    // the others are answered in full.
    void unsentDataIsBoundedForAllFrontEndsTogether()
    {
        auto settings = makeSettings(Password);
        settings->setValue(QStringLiteral("zandorComMaxUnsentMiB"), 16);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        const EngineServer::Limits limits = backend.server()->limits();
        QCOMPARE(limits.totalBacklogCeiling, qint64(16) * 1024 * 1024);
        QSignalSpy rejected(backend.server(), &EngineServer::clientRejected);
        // A preload of everything answers about 2 MiB.
        KVStore& kv = backend.engine()->kvStore();
        for (int i = 0; i < 2; ++i)
            QVERIFY(kv.setValue(QStringLiteral("v%1").arg(i), QString(512 * 1024, QLatin1Char('v'))));

        RawPeer good;
        QVERIFY(good.open(port));
        QCOMPARE(good.login(Password), int(Wire::Welcome));
        QObject owner;
        QList<RawPeer*> readers;
        QTimer pace;
        for (int i = 0; i < 12; ++i) {
            auto* reader = new RawPeer;
            reader->setParent(&owner);
            QVERIFY(reader->open(port));
            QCOMPARE(reader->login(Password), int(Wire::Welcome));
            // It takes a little now and then.
            reader->disconnect(&reader->socket, nullptr, reader, nullptr);
            reader->socket.setReadBufferSize(64 * 1024);
            connect(&pace, &QTimer::timeout, reader, [reader] { reader->take(); });
            readers.append(reader);
        }
        pace.start(200);
        qint64 peak = 0;
        QTimer sample;
        connect(&sample, &QTimer::timeout, this, [&] { peak = qMax(peak, backend.server()->unsentBytes()); });
        sample.start(0);
        // Each asks for four answers it reads only slowly: 96 MiB unsent if nothing bounded it.
        for (RawPeer* reader : qAsConst(readers)) {
            for (int i = 0; i < 4; ++i)
                reader->request(
                    QStringLiteral("kv."), QStringLiteral("preload"), packArgs(QStringLiteral("*")));
        }
        auto closedReaders = [&readers] {
            return int(
                std::count_if(readers.begin(), readers.end(), [](RawPeer* r) { return !r->isOpen(); }));
        };
        auto named = [&rejected] {
            for (const QList<QVariant>& args : qAsConst(rejected)) {
                if (args.at(1).toString().contains(QStringLiteral("all front ends together")))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(named(), 20000);
        QVERIFY(good.settingsRoundTrip());
        // Those closed are gone from the server, not only from the count.
        QTRY_VERIFY(backend.server()->authenticatedCount() < 1 + readers.size());
        sample.stop();
        pace.stop();
        QVERIFY2(peak <= limits.totalBacklogCeiling, qPrintable(QStringLiteral("%1 bytes unsent").arg(peak)));
        QVERIFY(backend.server()->unsentBytes() <= limits.totalBacklogCeiling);
        // Whoever is left gets every answer it asked for, in full.
        for (RawPeer* reader : qAsConst(readers)) {
            reader->socket.setReadBufferSize(0);
            connect(&reader->socket, &QTcpSocket::readyRead, reader, [reader] { reader->take(); });
            reader->take();
        }
        QVERIFY(closedReaders() < readers.size());
        for (RawPeer* reader : qAsConst(readers)) {
            if (!reader->isOpen())
                continue;
            QTRY_VERIFY_WITH_TIMEOUT(
                reader->count(QStringLiteral("preload")) == 4 || !reader->isOpen(), 20000);
            for (const Wire::Decoded& frame : qAsConst(reader->frames)) {
                QString pattern;
                QMap<QString, QString> values;
                if (frame.text2 == QLatin1String("preload")) {
                    QVERIFY(unpackArgs(frame.bytes, pattern, values));
                    QCOMPARE(values.size(), 2);
                }
            }
        }
        QVERIFY(good.settingsRoundTrip());
        QVERIFY(good.isOpen());
    }

    // One front end's messages that make the engine send to every front end: a reader that keeps
    // taking, however slowly, is never closed for them; the sender is slowed to its pace.
    void floodOfBroadcastsSlowsItsSender_data()
    {
        QTest::addColumn<bool>("pluginMessages");
        QTest::newRow("plug-in messages echoed to every front end") << true;
        QTest::newRow("log lines sent to every front end") << false;
    }

    void floodOfBroadcastsSlowsItsSender()
    {
        QFETCH(bool, pluginMessages);
        auto settings = makeSettings(Password);
        const QString plugins = m_home->filePath(QStringLiteral("app/plugins"));
        QVERIFY(QDir().mkpath(plugins));
        QVERIFY(QFile::link(QStringLiteral(ZANDOR_TEST_PLUGIN_DIR "/libzandortestplugin.so"),
            plugins + QStringLiteral("/libzandortestplugin.so")));
        const quint64 device = 9001; // the test plug-in's, which answers a ping with a pong
        settings->setEnabledDevices({ device });
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        EngineServer::Limits limits = backend.server()->limits();
        limits.maxBacklog = 512 * 1024;
        limits.backlogCeiling = 4 * 1024 * 1024;
        backend.server()->setLimits(limits);
        QSignalSpy rejected(backend.server(), &EngineServer::clientRejected);

        // The program's own window: it reads, a bite at a time.
        RawPeer window;
        QVERIFY(window.open(port));
        QCOMPARE(window.login(Password), int(Wire::Welcome));
        QVERIFY(window.settingsRoundTrip());
        window.disconnect(&window.socket, nullptr, &window, nullptr);
        window.socket.setReadBufferSize(64 * 1024);
        QTimer pace;
        connect(&pace, &QTimer::timeout, &window, [&window] { window.take(); });
        pace.start(10);
        RawPeer flooder;
        QVERIFY(flooder.open(port));
        QCOMPARE(flooder.login(Password), int(Wire::Welcome));

        // 24 MiB of broadcasts, sent at once.
        const int messages = 96;
        QByteArray burst;
        for (int i = 0; i < messages; ++i) {
            if (pluginMessages)
                burst += Wire::messageFrame(QStringLiteral("plugin."),
                    packArgs(device, quint64(1), QByteArray(256 * 1024, char('a' + i % 26))),
                    QStringLiteral("{raw}"), QStringLiteral("outbound"));
            else
                burst += Wire::messageFrame(QStringLiteral("core."),
                    logRequest(QStringLiteral("flood"), 128 * 1024), QStringLiteral("{raw}"),
                    QStringLiteral("log"));
        }
        flooder.socket.write(burst);
        // Counted as they come: each frame is looked at once.
        struct Echoes {
            const RawPeer& peer;
            bool pluginMessages;
            int scanned = 0;
            int count = 0;
            int operator()()
            {
                for (; scanned < peer.frames.size(); ++scanned) {
                    const Wire::Decoded& frame = peer.frames.at(scanned);
                    quint64 from = 0, id = 0;
                    QByteArray bytes;
                    qint32 level = 0;
                    QString source, message, fileId;
                    quint64 node = 0;
                    if (pluginMessages)
                        count += frame.text2 == QLatin1String("inbound")
                                && unpackArgs(frame.bytes, from, id, bytes) && from == 9001 && id == 2
                                && bytes.size() == 256 * 1024
                            ? 1
                            : 0;
                    else
                        count += frame.text2 == QLatin1String("logSent")
                                && unpackArgs(frame.bytes, level, source, message, fileId, node)
                                && source == QLatin1String("flood")
                            ? 1
                            : 0;
                }
                return count;
            }
        };
        Echoes toWindow { window, pluginMessages };
        Echoes toFlooder { flooder, pluginMessages };
        auto arrived = [&](const RawPeer& peer) { return &peer == &window ? toWindow() : toFlooder(); };
        QTRY_VERIFY_WITH_TIMEOUT(arrived(window) == messages || !window.isOpen(), 60000);
        QVERIFY2(
            window.isOpen(), qPrintable(rejected.isEmpty() ? QString() : rejected.last().at(1).toString()));
        QCOMPARE(arrived(window), messages);
        QVERIFY(backend.server()->unsentBytes() <= limits.totalBacklogCeiling);
        pace.stop();
        window.socket.setReadBufferSize(0);
        connect(&window.socket, &QTcpSocket::readyRead, &window, [&window] { window.take(); });
        window.take();
        QVERIFY(window.settingsRoundTrip());
        QTRY_COMPARE_WITH_TIMEOUT(arrived(flooder), messages, 20000);
        QCOMPARE(backend.server()->authenticatedCount(), 2);
    }
    // Wrong passwords from many addresses at once: each network is slowed as one place, and all
    // other computers together get only a few refusals a second, while this computer's own user
    // logs in at once.
    void guessesFromManyAddressesAreSlowedTogether_data()
    {
        QTest::addColumn<int>("networks");
        QTest::newRow("200 addresses of one network") << 1;
        QTest::newRow("200 addresses of as many networks") << 200;
    }

    void guessesFromManyAddressesAreSlowedTogether()
    {
        QFETCH(int, networks);
        Wire::Timing timing = Wire::timing();
        timing.loginDelayStepMs = 100;
        timing.loginDelayMaxMs = 1000;
        Wire::setTiming(timing);
        NetworkFixture fixture;
        const quint16 port = fixture.server.serverPort();
        EngineServer::Limits limits = fixture.server.limits();
        limits.maxRefusedLoginsPerSecond = 5;
        fixture.server.setLimits(limits);

        QObject owner;
        QList<Guesser*> guessers;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 200; ++i) {
            auto* guesser = new Guesser(spreadAddress(i, networks), port, QStringLiteral("guess %1").arg(i));
            guesser->setParent(&owner);
            guessers.append(guesser);
        }
        // This computer's user is not held by the others' guesses.
        RawPeer mine;
        QVERIFY(mine.open(port));
        QCOMPARE(mine.login(Password), int(Wire::Welcome));
        QCOMPARE(fixture.server.loginDelayMs(QHostAddress::LocalHost), 0);

        QTimer window;
        window.setSingleShot(true);
        QSignalSpy over(&window, &QTimer::timeout);
        window.start(2000);
        QVERIFY(over.wait(10000));
        const qint64 elapsed = clock.elapsed();
        const int refused = int(std::count_if(
            guessers.begin(), guessers.end(), [](Guesser* g) { return g->answer == int(Wire::Refused); }));
        qInfo("%d wrong passwords answered in %lld ms", refused, elapsed);
        QVERIFY2(refused >= 1 && refused <= 2 + int(elapsed * limits.maxRefusedLoginsPerSecond / 1000),
            qPrintable(QStringLiteral("%1 refused in %2 ms").arg(refused).arg(elapsed)));
        QVERIFY(mine.isOpen());
    }

    // The record of refused logins is bounded, but never emptied at once: a guesser whose delay
    // has grown keeps it however many other addresses guess after it.
    void refusedLoginRecordKeepsGrownDelays()
    {
        NetworkFixture fixture;
        const quint16 port = fixture.server.serverPort();
        EngineServer::Limits limits = fixture.server.limits();
        limits.maxRefusedLoginsPerSecond = 100000;
        fixture.server.setLimits(limits);
        const QHostAddress persistent(QStringLiteral("127.3.0.1"));
        for (int i = 0; i < 3; ++i) {
            Guesser guesser(persistent, port, QStringLiteral("guess"));
            QTRY_VERIFY_WITH_TIMEOUT(guesser.done(), 10000);
            QCOMPARE(guesser.answer, int(Wire::Refused));
        }
        // The delays count down while the others guess, which takes tens of seconds on a loaded
        // machine: they are made long enough that only a lost record can bring them below the
        // bounds checked at the end.
        Wire::Timing timing = Wire::timing();
        timing.loginDelayStepMs = 300000;
        timing.loginDelayMaxMs = 600000;
        timing.loginTimeoutMs = 20000;
        Wire::setTiming(timing);
        {
            Guesser guesser(persistent, port, QStringLiteral("guess"));
            QTRY_VERIFY_WITH_TIMEOUT(guesser.done(), 10000);
            QCOMPARE(guesser.answer, int(Wire::Refused));
        }
        QVERIFY(fixture.server.loginDelayMs(persistent) > 500000);
        // More addresses than the record holds, each of a network of its own, guess once each
        // (their thousands of refusal lines are of no interest here).
        QLoggingCategory::setFilterRules(QStringLiteral("zandor.engine.warning=false"));
        auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        const int others = limits.maxRememberedFailures + 8;
        int next = 0;
        while (next < others) {
            QObject batch;
            QList<Guesser*> guessers;
            for (int i = 0; i < 40 && next < others; ++i, ++next) {
                auto* guesser = new Guesser(spreadAddress(next, others), port, QStringLiteral("guess"));
                guesser->setParent(&batch);
                guessers.append(guesser);
            }
            QTRY_VERIFY_WITH_TIMEOUT(
                std::all_of(guessers.begin(), guessers.end(), [](Guesser* g) { return g->done(); }), 20000);
            for (Guesser* guesser : qAsConst(guessers))
                QCOMPARE(guesser->answer, int(Wire::Refused));
        }
        // Grown delays (600 s) outlast the single-guess ones (300 s) of the record's newcomers.
        QVERIFY2(fixture.server.loginDelayMs(persistent) > 300000,
            qPrintable(QString::number(fixture.server.loginDelayMs(persistent))));
        QVERIFY(fixture.server.loginDelayMs(spreadAddress(others - 1, others)) > 200000);
    }

    // Strangers at many addresses that reconnect as they are closed, never logging in: a place
    // that logged in before still gets in each time.
    void preLoginFloodLeavesRoomForKnownPlaces_data()
    {
        QTest::addColumn<int>("networks");
        QTest::newRow("255 addresses of one network") << 1;
        QTest::newRow("255 addresses of as many networks") << 255;
    }

    void preLoginFloodLeavesRoomForKnownPlaces()
    {
        QFETCH(int, networks);
        NetworkFixture fixture;
        const quint16 port = fixture.server.serverPort();
        const QHostAddress home(QStringLiteral("127.9.0.1"));
        // The owner's front end is on a network some way off.
        auto logIn = [&] {
            Guesser frontEnd(home, port, Password, 40);
            return QTest::qWaitFor([&] { return frontEnd.done(); }, 20000)
                && frontEnd.answer == int(Wire::Welcome);
        };
        QVERIFY(logIn());

        QObject owner;
        bool attacking = true;
        std::function<void(QHostAddress)> spawn = [&](QHostAddress from) {
            auto* peer = new RawPeer;
            peer->setParent(&owner);
            connect(
                &peer->socket, &QAbstractSocket::disconnected, peer,
                [&, peer, from] {
                    peer->deleteLater();
                    if (attacking)
                        spawn(from);
                },
                Qt::QueuedConnection);
            peer->socket.bind(from, 0);
            peer->socket.connectToHost(QHostAddress::LocalHost, port);
        };
        for (int i = 0; i < 255; ++i)
            spawn(spreadAddress(i, networks));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.server.loggingInCount() >= qMin(networks, 2) * 16 / 2, 20000);

        int served = 0;
        const int tries = 10;
        for (int i = 0; i < tries; ++i)
            served += logIn() ? 1 : 0;
        attacking = false;
        qInfo("%d of %d logins served under the flood", served, tries);
        QCOMPARE(served, tries);
    }
};

QTEST_MAIN(tst_EngineHardening)
#include "tst_enginehardening.moc"
