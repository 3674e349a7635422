// Key-value preloads as an attack on a whole back end over loopback: a costly wildcard over many
// long keys and a preload of the whole store to a front end that does not read. Neither may keep
// the engine from logging in a new front end, and each still gets its whole answer.
#include "datafiles.h"
#include "shared/backend.h"
#include "shared/engine.h"
#include "shared/engineserver.h"
#include "shared/kvservice.h"
#include "shared/kvstore.h"
#include "shared/messagecodec.h"
#include "shared/settings.h"
#include "shared/wireprotocol.h"
#include "wirepeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace Nortavex;

namespace
{

const QString Password = QStringLiteral("chosen-by-the-user");

// A back end of its own, its key-value store written beforehand as `values`.
struct BackEnd {
    QTemporaryDir home;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Backend> backend;
    quint16 port = 0;

    bool start(const QJsonObject& values)
    {
        qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
        const QString app = home.filePath(QStringLiteral("app"));
        const QString data = home.filePath(QStringLiteral("data"));
        if (!QDir().mkpath(app) || !QDir().mkpath(data)
            || !DataFiles::writeAll(QDir(data).filePath(KVStore::fileName()),
                QJsonDocument(values).toJson(QJsonDocument::Compact)))
            return false;
        settings = std::make_unique<Settings>(
            app, data, QStringLiteral("testhost"), QStringLiteral("tester"), true);
        settings->setZandorComPassword(Password);
        settings->setZandorComPort(0);
        backend = std::make_unique<Backend>(*settings);
        port = backend->init();
        return port != 0;
    }
};

// The pairs of every "preload" answer the peer got, and how many answers came.
QMap<QString, QString> preloaded(const ZandorTest::WirePeer& peer, int* answers = nullptr)
{
    QMap<QString, QString> values;
    int count = 0;
    for (const Wire::Decoded& frame : peer.frames) {
        if (frame.text2 != QLatin1String("preload"))
            continue;
        QString pattern;
        QMap<QString, QString> part;
        if (!unpackArgs(frame.bytes, pattern, part))
            continue;
        ++count;
        for (auto it = part.constBegin(); it != part.constEnd(); ++it)
            values.insert(it.key(), it.value());
    }
    if (answers)
        *answers = count;
    return values;
}

// The parts announced, 1 when none were.
int announcedParts(const ZandorTest::WirePeer& peer)
{
    for (const Wire::Decoded& frame : peer.frames) {
        QString pattern;
        quint32 parts = 0;
        if (frame.text2 == QLatin1String("preloadParts") && unpackArgs(frame.bytes, pattern, parts))
            return int(parts);
    }
    return 1;
}

// A new front end logs in, as the owner's window does while the engine is busy.
bool newLoginIsAnswered(quint16 port)
{
    ZandorTest::WirePeer fresh;
    return fresh.open(port) && fresh.login(Password, 20000, 20000) == int(Wire::Welcome);
}

} // namespace

class TstKeyValuePreload : public QObject
{
    Q_OBJECT

private slots:
    // 2,000 keys of 1,000 characters: the key's number, "b", then "a" to the end. A backtracking
    // matcher spends minutes on the patterns below; the answers are what the pattern means.
    void aCostlyWildcardDoesNotHoldTheEngine_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("prefix"); // of the keys that match; empty: none does
        QTest::newRow("stars, a \"b\" at the end")
            << QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*ab") << QString();
        QTest::newRow("stars, then a class") << QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*[b]a") << QString();
        QTest::newRow("stars that match")
            << QStringLiteral("1*[b]*a*a*a*a*a*a*a*a*a*a*a") << QStringLiteral("1");
    }

    void aCostlyWildcardDoesNotHoldTheEngine()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, prefix);
        QJsonObject values;
        for (int i = 0; i < 2000; ++i) {
            const QString number = QString::number(i);
            values.insert(number + QLatin1Char('b') + QString(999 - number.size(), QLatin1Char('a')), number);
        }
        BackEnd b;
        QVERIFY(b.start(values));
        ZandorTest::WirePeer peer;
        QVERIFY(peer.open(b.port));
        QCOMPARE(peer.login(Password), int(Wire::Welcome));
        peer.request(QStringLiteral("kv."), QStringLiteral("preload"), packArgs(pattern));
        // The owner's next window logs in while the keys are matched.
        QVERIFY(newLoginIsAnswered(b.port));
        QTRY_VERIFY_WITH_TIMEOUT(peer.count(QStringLiteral("preload")) == announcedParts(peer), 120000);
        const QMap<QString, QString> got = preloaded(peer);
        int expected = 0;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            const bool matches = !prefix.isEmpty() && it.key().startsWith(prefix);
            expected += matches ? 1 : 0;
            QVERIFY2(got.contains(it.key()) == matches, qPrintable(it.key().left(8)));
        }
        QCOMPARE(got.size(), expected);
        QVERIFY(b.backend->engine()->kvService()->waitingPreloads() == 0);
    }

    // The whole store, more than one frame carries, to a front end that takes nothing: its parts
    // are made as it takes them, not all at once, while others log in; once it reads it gets every
    // pair.
    void aWholeStorePreloadWaitsForItsReader()
    {
        QJsonObject values;
        for (int i = 0; i < 34; ++i)
            values.insert(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')),
                QString(KVStore::DefaultMaxValueLength, QLatin1Char('a' + i % 26)));
        BackEnd b;
        QVERIFY(b.start(values));
        ZandorTest::WirePeer reader;
        QVERIFY(reader.open(b.port));
        QCOMPARE(reader.login(Password), int(Wire::Welcome));
        // From now on it takes nothing: what it is sent waits in the kernel and in the back end.
        reader.socket.setReadBufferSize(64 * 1024);
        QObject::disconnect(&reader.socket, &QTcpSocket::readyRead, &reader, nullptr);
        reader.request(QStringLiteral("kv."), QStringLiteral("preload"), packArgs(QStringLiteral("*")));

        EngineServer* server = b.backend->server();
        KVService* service = b.backend->engine()->kvService();
        QTRY_VERIFY_WITH_TIMEOUT(server->unsentBytes() > KVService::PartBytes, 60000);
        for (int i = 0; i < 3; ++i)
            QVERIFY(newLoginIsAnswered(b.port));
        // Some parts wait for the reader, unmade: no more than about two parts' worth is queued.
        QCOMPARE(service->waitingPreloads(), 1);
        QVERIFY2(server->unsentBytes() <= 3 * KVService::PartBytes + 1024 * 1024,
            qPrintable(QStringLiteral("%1 bytes unsent").arg(server->unsentBytes())));

        QObject::connect(&reader.socket, &QTcpSocket::readyRead, &reader, [&reader] { reader.take(); });
        reader.socket.setReadBufferSize(0);
        reader.take();
        QTRY_VERIFY_WITH_TIMEOUT(
            announcedParts(reader) > 1 && reader.count(QStringLiteral("preload")) == announcedParts(reader),
            120000);
        int answers = 0;
        const QMap<QString, QString> got = preloaded(reader, &answers);
        QCOMPARE(got.size(), values.size());
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            QVERIFY2(got.value(it.key()) == it.value().toString(), qPrintable(it.key()));
        QCOMPARE(service->waitingPreloads(), 0);
    }
};

QTEST_GUILESS_MAIN(TstKeyValuePreload)
#include "tst_keyvaluepreload.moc"
