// The Twilio client byte for byte against a local HTTPS server: request lines, the Basic
// authorisation, form bodies, the judgement of replies and the phone-number list.

#include "httppeer.h"
#include "phonegate.h"
#include "testcertificate.h"

#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

using ZandorTest::HttpAnswer;
using ZandorTest::HttpPeer;
using ZandorTest::TestCertificate;

namespace
{
HttpAnswer answer(int status, const QByteArray& reason, const QByteArray& body)
{
    HttpAnswer a;
    a.status = status;
    a.reason = reason;
    a.body = body;
    a.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
    return a;
}

struct Outcome {
    int calls = 0;
    bool ok = false;
    QString message;
};
} // namespace

class tst_Phonegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void requests_data();
    void requests();
    void replies_data();
    void replies();
    void phoneNumbers_data();
    void phoneNumbers();
    void nothingSentWithoutCredentials_data();
    void nothingSentWithoutCredentials();
    void settingsBlob();

private:
    Phonegate::CallbackFunction record(Outcome* outcome)
    {
        return [outcome](bool ok, const QString& message) {
            ++outcome->calls;
            outcome->ok = ok;
            outcome->message = message;
        };
    }

    TestCertificate m_certificate;
    std::unique_ptr<HttpPeer> m_peer;
    std::unique_ptr<Phonegate> m_client;
};

void tst_Phonegate::initTestCase()
{
    QVERIFY2(m_certificate.isValid(), qPrintable(m_certificate.error()));
    // Trusted like any public authority: the client keeps its default verification.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromPath(m_certificate.caFile()));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

void tst_Phonegate::init()
{
    m_peer.reset(new HttpPeer);
    QVERIFY(m_peer->start(&m_certificate));
    m_client.reset(new Phonegate);
    m_client->setApiHost(m_peer->url(QString()));
    m_client->setCallScriptHost(QStringLiteral("https://calls.example"));
    m_client->setSid(QStringLiteral("AC123"));
    m_client->setAuth(QStringLiteral("tok+en"));
}

void tst_Phonegate::cleanup()
{
    m_client.reset();
    m_peer.reset();
}

void tst_Phonegate::requests_data()
{
    QTest::addColumn<bool>("call");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("sms") << false << "+15551234"
                         << "+15550000"
                         << "Hello world" << QByteArray("/2010-04-01/Accounts/AC123/Messages.json")
                         << QByteArray("From=%2B15550000&To=%2B15551234&Body=Hello world");
    // A plus sign, a percent sign, form delimiters and non-ASCII text reach the service as typed.
    QTest::newRow("sms with plus and percent")
        << false << "+1"
        << "+2" << QString::fromUtf8("1+1=2 & 100% \xc3\xbc")
        << QByteArray("/2010-04-01/Accounts/AC123/Messages.json")
        << QByteArray("From=%2B2&To=%2B1&Body=1%2B1%3D2 %26 100%25 \xc3\xbc");
    // The call-script address is encoded once in the query and once more as a whole.
    QTest::newRow("call") << true << "+15551234"
                          << "+15550000"
                          << "Hi you+me" << QByteArray("/2010-04-01/Accounts/AC123/Calls.json")
                          << QByteArray("From=%2B15550000&To=%2B15551234&Url=https%3A%2F%2Fcalls.example%2F"
                                        "phonegate-call-out.php%3Fwords%3DHi%2520you%252Bme");
}

void tst_Phonegate::requests()
{
    QFETCH(bool, call);
    QFETCH(QString, to);
    QFETCH(QString, from);
    QFETCH(QString, text);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);

    m_peer->setDefaultAnswer(answer(201, "Created", R"({"status": "queued"})"));
    Outcome outcome;
    if (call)
        m_client->callNumber(to, from, text, record(&outcome));
    else
        m_client->sendSMS(to, from, text, record(&outcome));
    QVERIFY(m_peer->waitForRequests(1));
    const ZandorTest::HttpRequest request = m_peer->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, target);
    QCOMPARE(request.header("Authorization"), "Basic " + QByteArray("AC123:tok+en").toBase64());
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.body, body);
    QTRY_COMPARE(outcome.calls, 1);
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.message, QString());
}

void tst_Phonegate::replies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    QTest::newRow("queued") << 201 << QByteArray(R"({"status": "queued"})") << true << QString();
    QTest::newRow("ringing") << 201 << QByteArray(R"({"status": "ringing"})") << true << QString();
    QTest::newRow("in-progress") << 200 << QByteArray(R"({"status": "in-progress"})") << true << QString();
    QTest::newRow("completed") << 200 << QByteArray(R"({"status": "completed"})") << true << QString();
    QTest::newRow("failed status") << 201 << QByteArray(R"({"status": "failed"})") << false
                                   << QStringLiteral("Status Response was: failed");
    QTest::newRow("status case") << 201 << QByteArray(R"({"status": "Queued"})") << false
                                 << QStringLiteral("Status Response was: Queued");
    QTest::newRow("no status") << 201 << QByteArray(R"({"sid": "SM1"})") << false
                               << QStringLiteral("Status Response was: ");
    QTest::newRow("2xx not json") << 200 << QByteArray("<html/>") << false
                                  << QStringLiteral("Could not parse response data.");
    QTest::newRow("json error body")
        << 400 << QByteArray(R"({"code": 21211, "message": "The 'To' number is not valid.", "status": 400})")
        << false << QStringLiteral("The 'To' number is not valid. 21211");
    QTest::newRow("429 error body") << 429 << QByteArray(R"({"code": 20429, "message": "Too Many Requests"})")
                                    << false << QStringLiteral("Too Many Requests 20429");
    QTest::newRow("message without code")
        << 401 << QByteArray(R"({"message": "Authenticate"})") << false << QStringLiteral("Authenticate 0");
    // Without a message (or without a body) the reply's own error text is the reason.
    QTest::newRow("code without message") << 400 << QByteArray(R"({"code": 5})") << false << QString();
    QTest::newRow("empty error body") << 500 << QByteArray() << false << QString();
}

void tst_Phonegate::replies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, message);

    m_peer->setDefaultAnswer(answer(status, "Reason", body));
    Outcome outcome;
    m_client->sendSMS(QStringLiteral("+1"), QStringLiteral("+2"), QStringLiteral("x"), record(&outcome));
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.ok, ok);
    if (message.isEmpty() && !ok)
        QVERIFY2(outcome.message.contains(QLatin1String("server replied")), qPrintable(outcome.message));
    else
        QCOMPARE(outcome.message, message);
    // Exactly one report, also once the reply is gone.
    QTest::qWait(0);
    QCOMPARE(outcome.calls, 1);
}

void tst_Phonegate::phoneNumbers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("warning");

    const QStringList old { QStringLiteral("+100") };
    QTest::newRow("list") << 200
                          << QByteArray(R"({"incoming_phone_numbers": [{"phone_number": "+15550001"},)"
                                        R"( {"friendly_name": "x"}, {"phone_number": "+15550002"}]})")
                          << QStringList { QStringLiteral("+15550001"), QStringLiteral("+15550002") } << true
                          << QString();
    QTest::newRow("empty array") << 200 << QByteArray(R"({"incoming_phone_numbers": []})") << QStringList()
                                 << true << QString();
    QTest::newRow("missing member") << 200 << QByteArray(R"({"page": 0})") << old << false
                                    << QStringLiteral("No phone numbers");
    QTest::newRow("not json") << 200 << QByteArray("nope") << old << false
                              << QStringLiteral("Could not parse data.");
    QTest::newRow("401") << 401 << QByteArray(R"({"message": "Authenticate"})") << old << false
                         << QStringLiteral("Incorrect Sid and/or Auth token");
}

void tst_Phonegate::phoneNumbers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, numbers);
    QFETCH(bool, changed);
    QFETCH(QString, warning);

    m_client->setPhoneNumbers({ QStringLiteral("+100") });
    m_peer->setDefaultAnswer(answer(status, "Reason", body));
    QSignalSpy changedSpy(m_client.get(), &Phonegate::phoneNumersChanged);
    QSignalSpy statusSpy(m_client.get(), &Phonegate::status);
    m_client->requestPhoneNumbers();
    QVERIFY(m_peer->waitForRequests(1));
    const ZandorTest::HttpRequest request = m_peer->requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/2010-04-01/Accounts/AC123/IncomingPhoneNumbers.json"));
    QCOMPARE(request.header("Authorization"), "Basic " + QByteArray("AC123:tok+en").toBase64());
    QTRY_COMPARE(changedSpy.count() + statusSpy.count(), 1);
    QCOMPARE(changedSpy.count(), changed ? 1 : 0);
    if (!changed)
        QCOMPARE(statusSpy.first(), (QList<QVariant> { 1, warning }));
    QCOMPARE(m_client->phoneNumbers(), numbers);
}

void tst_Phonegate::nothingSentWithoutCredentials_data()
{
    QTest::addColumn<QString>("sid");
    QTest::addColumn<QString>("auth");
    QTest::newRow("no sid") << QString() << QStringLiteral("t");
    QTest::newRow("no token") << QStringLiteral("AC1") << QString();
}

void tst_Phonegate::nothingSentWithoutCredentials()
{
    QFETCH(QString, sid);
    QFETCH(QString, auth);
    m_client->setSid(sid);
    m_client->setAuth(auth);
    QSignalSpy changedSpy(m_client.get(), &Phonegate::phoneNumersChanged);
    QSignalSpy statusSpy(m_client.get(), &Phonegate::status);
    m_client->requestPhoneNumbers();
    // An SMS still goes out and carries the service's refusal back; it also marks the end of waiting.
    m_peer->setDefaultAnswer(answer(401, "Unauthorized", R"({"code": 20003, "message": "Authenticate"})"));
    Outcome outcome;
    m_client->sendSMS(QStringLiteral("+1"), QStringLiteral("+2"), QStringLiteral("x"), record(&outcome));
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.message, QStringLiteral("Authenticate 20003"));
    QCOMPARE(m_peer->requests().size(), 1);
    QVERIFY(m_peer->requests().first().target.endsWith("/Messages.json"));
    QCOMPARE(changedSpy.count(), 0);
    QCOMPARE(statusSpy.count(), 0);
}

void tst_Phonegate::settingsBlob()
{
    Phonegate client;
    client.setSid(QStringLiteral("AC9"));
    client.setAuth(QStringLiteral("secret"));
    QCOMPARE(client.saveSettings(), QByteArray("{\n    \"auth\": \"secret\",\n    \"sid\": \"AC9\"\n}\n"));

    client.loadSettings(R"({"sid": "AC10", "other": 1})");
    QCOMPARE(client.sid(), QStringLiteral("AC10"));
    QCOMPARE(client.auth(), QStringLiteral("secret"));
    client.loadSettings("not json");
    QCOMPARE(client.sid(), QStringLiteral("AC10"));
    QCOMPARE(client.auth(), QStringLiteral("secret"));
    client.loadSettings(R"({"auth": "new"})");
    QCOMPARE(client.auth(), QStringLiteral("new"));
}

QTEST_GUILESS_MAIN(tst_Phonegate)
#include "tst_phonegate.moc"
