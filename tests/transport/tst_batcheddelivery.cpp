// What the server gathers and writes together must reach each front end exactly as the frames
// would one by one: the same bytes, in the same order, whole, whatever the size of a message,
// whoever logs in or goes away meanwhile.
#include "echoservice.h"

#include "shared/engineserver.h"
#include "shared/framereader.h"
#include "shared/messagecodec.h"
#include "shared/wireprotocol.h"

#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Nortavex;

namespace
{
const QString Password = QStringLiteral("batch-Pa55word");
const QString Topic = QStringLiteral("core.");
const QString Row = QStringLiteral("logSent");

// A front end on a plain socket: logs in, then keeps every byte that follows the welcome.
class RawFrontEnd : public QObject
{
public:
    explicit RawFrontEnd(quint16 port, bool reading = true)
        : m_reading(reading)
    {
        connect(&socket, &QTcpSocket::readyRead, this, &RawFrontEnd::read);
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    void read()
    {
        if (welcome && !m_reading)
            return;
        const QByteArray bytes = socket.readAll();
        if (welcome) {
            stream.append(bytes);
            return;
        }
        m_login.append(bytes);
        QByteArray payload;
        while (!welcome && m_login.next(payload)) {
            const Wire::Decoded frame = Wire::decode(payload);
            if (frame.kind == Wire::Hello) {
                const QByteArray nonce = Wire::randomNonce();
                socket.write(Wire::loginFrame(nonce,
                    Wire::proof(
                        QStringLiteral("client"), Password, frame.nonce, nonce, frame.id, QByteArray()),
                    QStringLiteral("raw front end"), QStringLiteral("6.0")));
            } else if (frame.kind == Wire::Welcome) {
                welcome = true;
                // Whatever came behind the welcome in the same read is the stream's start.
                stream.append(m_login.takeRest());
            }
        }
    }

    // Stops taking bytes (the kernel's buffers fill and what follows waits in the server), and
    // takes them again.
    void pause()
    {
        m_reading = false;
        socket.setReadBufferSize(16 * 1024);
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16 * 1024);
    }
    void resume()
    {
        m_reading = true;
        socket.setReadBufferSize(0);
        read();
    }

    // The frames of the stream; false when it is not a sequence of whole, well-formed messages.
    bool frames(QList<Wire::Decoded>& out, bool allowTail = false) const
    {
        FrameReader reader(Wire::MaxFrameSize);
        if (!reader.append(stream))
            return false;
        QByteArray payload;
        while (reader.next(payload)) {
            const Wire::Decoded frame = Wire::decode(payload);
            if (!frame.ok || frame.kind != Wire::Message)
                return false;
            out.append(frame);
        }
        return !reader.hasError() && (allowTail || reader.buffered() == 0);
    }

    QTcpSocket socket;
    QByteArray stream;
    bool welcome = false;

private:
    // Cuts the login frames; keeps what follows the welcome.
    class LoginReader
    {
    public:
        void append(const QByteArray& bytes) { m_bytes.append(bytes); }
        bool next(QByteArray& payload)
        {
            if (m_bytes.size() < 4)
                return false;
            const quint32 length
                = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(m_bytes.constData()));
            if (quint32(m_bytes.size() - 4) < length)
                return false;
            payload = m_bytes.mid(4, int(length));
            m_bytes.remove(0, int(length) + 4);
            return true;
        }
        QByteArray takeRest()
        {
            const QByteArray rest = m_bytes;
            m_bytes.clear();
            return rest;
        }

    private:
        QByteArray m_bytes;
    };
    LoginReader m_login;
    bool m_reading = true;
};

struct Fixture {
    EngineHub hub;
    EchoService service { hub };
    EngineServer server { hub };
    std::vector<std::unique_ptr<RawFrontEnd>> frontEnds;
    QList<ClientId> ids;

    Fixture()
    {
        server.setPassword(Password);
        server.setIdentity(
            QStringLiteral("{batch-server}"), QStringLiteral("testhost"), QStringLiteral("6.0"));
        server.listen(QHostAddress::LocalHost, 0);
    }

    // Logs one more front end in and learns its id.
    RawFrontEnd* logIn(bool reading = true)
    {
        const int before = hub.clients().size();
        frontEnds.push_back(std::make_unique<RawFrontEnd>(server.serverPort(), reading));
        RawFrontEnd* frontEnd = frontEnds.back().get();
        if (!QTest::qWaitFor([&] { return frontEnd->welcome && hub.clients().size() == before + 1; }, 10000))
            return nullptr;
        ids.append(hub.clients().last());
        return frontEnd;
    }

    // A row numbered `n`, `size` bytes of payload or more.
    static QByteArray rowBytes(int n, int size)
    {
        return packArgs(qint32(n), QByteArray(qMax(0, size - 8), char('a' + n % 26)));
    }
};

// The number of a row; -1 for anything else.
qint32 rowNumber(const Wire::Decoded& frame)
{
    qint32 n = 0;
    QByteArray padding;
    if (frame.topic != Topic || frame.text2 != Row || !unpackArgs(frame.bytes, n, padding))
        return -1;
    return n;
}

} // namespace

class tst_BatchedDelivery : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesInTheSameOrder_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("answerEvery");

        // Several batches' worth in one turn: the boundaries fall between frames anywhere.
        QList<int> many;
        for (int i = 0; i < 12000; ++i)
            many.append(200 + (i * 37) % 1000);
        QTest::newRow("rows across batch boundaries") << many << 0;
        QTest::newRow("answers for one between the rows") << many << 7;
        // A frame larger than any batch, among small ones.
        QTest::newRow("a frame larger than a batch")
            << QList<int> { 10, 20, 3 * 1024 * 1024, 30, 40, 2 * 1024 * 1024 + 1, 50 } << 3;
    }

    void sameBytesInTheSameOrder()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(int, answerEvery);
        Fixture fixture;
        RawFrontEnd* first = fixture.logIn();
        RawFrontEnd* second = fixture.logIn();
        QVERIFY(first && second);
        // The second takes nothing until everything is queued: what the kernel does not hold
        // waits in the server and goes out as it reads.
        second->pause();

        // What each front end must get, frame after frame, as each would be framed alone. Half
        // is sent in one turn of the loop, the rest over later turns.
        QByteArray expectedFirst, expectedSecond;
        for (int i = 0; i < sizes.size(); ++i) {
            const QByteArray bytes = Fixture::rowBytes(i, sizes.at(i));
            if (answerEvery > 0 && i % answerEvery == 0) {
                emit fixture.hub.send(fixture.ids.at(0), QStringLiteral("test."), bytes,
                    QStringLiteral("{requester}"), QStringLiteral("echo"));
                expectedFirst.append(Wire::messageFrame(
                    QStringLiteral("test."), bytes, QStringLiteral("{requester}"), QStringLiteral("echo")));
            } else {
                emit fixture.hub.send(0, Topic, bytes, QString(), Row);
                const QByteArray frame = Wire::messageFrame(Topic, bytes, QString(), Row);
                expectedFirst.append(frame);
                expectedSecond.append(frame);
            }
            if (i > sizes.size() / 2 && i % 100 == 0)
                QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(first->stream.size() >= expectedFirst.size(), 60000);
        QVERIFY(fixture.server.unsentBytes() > 0);
        second->resume();
        QTRY_VERIFY_WITH_TIMEOUT(
            first->stream.size() >= expectedFirst.size() && second->stream.size() >= expectedSecond.size(),
            60000);
        QCOMPARE(first->stream.size(), expectedFirst.size());
        QVERIFY(first->stream == expectedFirst);
        QCOMPARE(second->stream.size(), expectedSecond.size());
        QVERIFY(second->stream == expectedSecond);
    }

    void aFrontEndLoggingInMidStreamGetsWholeFrames()
    {
        Fixture fixture;
        RawFrontEnd* early = fixture.logIn();
        QVERIFY(early);
        // Rows keep coming, a few each turn, some larger than a socket takes at once.
        int next = 0;
        QTimer stream;
        connect(&stream, &QTimer::timeout, &stream, [&] {
            for (int i = 0; i < 5; ++i, ++next)
                emit fixture.hub.send(
                    0, Topic, Fixture::rowBytes(next, next % 50 == 0 ? 300000 : 200), QString(), Row);
        });
        stream.start(0);
        QTRY_VERIFY_WITH_TIMEOUT(next > 500, 30000);
        RawFrontEnd* late = fixture.logIn();
        QVERIFY(late);
        const int joinedAt = next;
        QTRY_VERIFY_WITH_TIMEOUT(next > joinedAt + 500, 30000);
        stream.stop();
        const int sent = next;

        // The late one's stream starts at a frame's start and holds only whole rows, each one
        // following the last; the early one has every row.
        for (RawFrontEnd* frontEnd : { early, late }) {
            QList<Wire::Decoded> frames;
            auto complete = [&] {
                frames.clear();
                return frontEnd->frames(frames, true) && !frames.isEmpty()
                    && rowNumber(frames.last()) == sent - 1;
            };
            QTRY_VERIFY_WITH_TIMEOUT(complete(), 60000);
            frames.clear();
            QVERIFY(frontEnd->frames(frames));
            qint32 expected = frontEnd == early ? 0 : rowNumber(frames.first());
            QVERIFY(expected >= 0);
            if (frontEnd == late)
                QVERIFY2(expected <= joinedAt, "the late front end starts with a row sent after its login");
            for (const Wire::Decoded& frame : qAsConst(frames)) {
                QCOMPARE(rowNumber(frame), expected);
                ++expected;
            }
            QCOMPARE(expected, sent);
        }
    }

    void aFrontEndClosingMidWriteLeavesTheOthersWhole()
    {
        Fixture fixture;
        RawFrontEnd* reader = fixture.logIn();
        // It takes nothing after the login, so that what is sent to it piles up, then goes.
        RawFrontEnd* leaving = fixture.logIn(false);
        QVERIFY(reader && leaving);
        leaving->socket.setReadBufferSize(4096);

        QByteArray expected;
        auto burst = [&](int from, int count) {
            for (int i = from; i < from + count; ++i) {
                const QByteArray bytes = Fixture::rowBytes(i, 64 * 1024);
                emit fixture.hub.send(0, Topic, bytes, QString(), Row);
                expected.append(Wire::messageFrame(Topic, bytes, QString(), Row));
            }
        };
        // More than the kernel holds for the one that does not read.
        burst(0, 200);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.server.unsentBytes() > 0 && reader->stream.size() > 0, 30000);
        leaving->socket.abort();
        // Rows go on while the server finds out.
        burst(200, 200);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.hub.clients(), QList<ClientId> { fixture.ids.at(0) }, 30000);
        burst(400, 10);
        QTRY_VERIFY_WITH_TIMEOUT(reader->stream.size() >= expected.size(), 60000);
        QVERIFY(reader->stream == expected);
        QCOMPARE(fixture.server.authenticatedCount(), 1);
        QTRY_COMPARE(fixture.server.unsentBytes(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(tst_BatchedDelivery)
#include "tst_batcheddelivery.moc"
