// The Nest client against a local HTTPS server: the authorisation address, the token exchange, the
// three writes byte for byte, redirects, the request status groups and revoked authorisation.

#include "httppeer.h"
#include "nest.h"
#include "nestrequest.h"
#include "testcertificate.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

using namespace Nortavex;
using ZandorTest::HttpAnswer;
using ZandorTest::HttpPeer;

namespace
{
HttpAnswer reply(int status, const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers = {})
{
    HttpAnswer a;
    a.status = status;
    a.reason = status == 200 ? "OK" : "Other";
    a.body = body;
    a.headers = headers;
    return a;
}

QStringList& captured()
{
    static QStringList lines;
    return lines;
}

void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    captured() << message;
}

const QString kToken = QStringLiteral("c.SECRET-token");
const QString kSecret = QStringLiteral("qSecretValue25xxxxxxxxxxx");
} // namespace

class tst_Nest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void authorizationUrl();
    void tokenRequest_data();
    void tokenRequest();
    void writes_data();
    void writes();
    void writeRedirect();
    void statusGroups_data();
    void statusGroups();
    void noToken();
    void revoked_data();
    void revoked();

private:
    ZandorTest::TestCertificate m_certificate;
    std::unique_ptr<HttpPeer> m_peer;
};

void tst_Nest::initTestCase()
{
    QVERIFY2(m_certificate.isValid(), qPrintable(m_certificate.error()));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromPath(m_certificate.caFile()));
    QSslConfiguration::setDefaultConfiguration(configuration);
    qInstallMessageHandler(capture);
}

void tst_Nest::cleanupTestCase()
{
    qInstallMessageHandler(nullptr);
    for (const QString& line : captured()) {
        QVERIFY2(!line.contains(kToken), qPrintable(line));
        QVERIFY2(!line.contains(kSecret), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("auth=")), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("1234PIN")), qPrintable(line));
    }
}

void tst_Nest::init()
{
    m_peer.reset(new HttpPeer);
    QVERIFY(m_peer->start(&m_certificate));
    NestEndpoints e;
    e.authorizationHost = QStringLiteral("https://home.example");
    e.tokenHost = m_peer->url(QString());
    e.apiHost = m_peer->url(QString());
    e.clientId = QStringLiteral("3c7b92ad-0000-4b18-8d2e-07c4b9f6a2d8");
    e.clientSecret = kSecret;
    Nest::setEndpoints(e);
}

void tst_Nest::authorizationUrl()
{
    const QString a = Nest::authorizationUrl();
    const QString b = Nest::authorizationUrl();
    const QString prefix = QStringLiteral(
        "https://home.example/login/oauth2?client_id=3c7b92ad-0000-4b18-8d2e-07c4b9f6a2d8&state=");
    QVERIFY(a.startsWith(prefix));
    QVERIFY(b.startsWith(prefix));
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Z]{10}$")).match(a.mid(prefix.size())).hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Z]{10}$")).match(b.mid(prefix.size())).hasMatch());
}

void tst_Nest::tokenRequest_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("token");
    QTest::newRow("200 token") << 200 << QByteArray(R"({"access_token": "c.SECRET-token", "expires_in": 1})")
                               << true << kToken;
    QTest::newRow("400 token") << 400 << QByteArray(R"({"access_token": "c.SECRET-token"})") << true
                               << kToken;
    QTest::newRow("no token") << 200 << QByteArray(R"({"error": "x"})") << false << QString();
    QTest::newRow("empty") << 200 << QByteArray() << false << QString();
    QTest::newRow("not json") << 200 << QByteArray("<html>") << false << QString();
    QTest::newRow("429 error body") << 429 << QByteArray(R"({"error": "rate_limited"})") << false
                                    << QString();
}

void tst_Nest::tokenRequest()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, token);
    m_peer->setDefaultAnswer(reply(status, body));
    QNetworkAccessManager manager;
    int calls = 0;
    bool gotOk = !ok;
    QString got;
    Nest::requestAccessToken(&manager, QStringLiteral("1234PIN"), [&](bool result, QString text) {
        ++calls;
        gotOk = result;
        got = text;
    });
    QTRY_COMPARE(calls, 1);
    QCOMPARE(gotOk, ok);
    QCOMPARE(got, token);
    const ZandorTest::HttpRequest request = m_peer->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target,
        "/oauth2/access_token?code=1234PIN&client_secret=" + kSecret.toUtf8()
            + "&client_id=3c7b92ad-0000-4b18-8d2e-07c4b9f6a2d8&grant_type=authorization_code");
    QCOMPARE(request.body, QByteArray());
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
}

void tst_Nest::writes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("away") << 0 << "s1"
                          << "away" << 0.0 << QByteArray("/structures/s1/")
                          << QByteArray(R"({"away": "away"})");
    QTest::newRow("away escaped") << 0 << "s1"
                                  << "a\"b\\" << 0.0 << QByteArray("/structures/s1/")
                                  << QByteArray(R"({"away": "a\"b\\"})");
    QTest::newRow("hvac") << 1 << "t1"
                          << "heat" << 0.0 << QByteArray("/devices/thermostats/t1/")
                          << QByteArray(R"({"hvac_mode": "heat"})");
    QTest::newRow("21.5 celsius") << 2 << "tc"
                                  << "" << 21.5 << QByteArray("/devices/thermostats/tc/")
                                  << QByteArray(R"({"target_temperature_c": 21.5})");
    QTest::newRow("20 celsius") << 2 << "tc"
                                << "" << 20.0 << QByteArray("/devices/thermostats/tc/")
                                << QByteArray(R"({"target_temperature_c": 20})");
    QTest::newRow("unknown thermostat is f") << 2 << "zz"
                                             << "" << 68.0 << QByteArray("/devices/thermostats/zz/")
                                             << QByteArray(R"({"target_temperature_f": 68})");
}

void tst_Nest::writes()
{
    QFETCH(int, kind);
    QFETCH(QString, id);
    QFETCH(QString, text);
    QFETCH(double, number);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    m_peer->setDefaultAnswer(reply(200, "{}"));
    Nest nest;
    nest.applySettings(QJsonObject { { "accessToken", kToken } });
    nest.updateObjects(
        QJsonDocument::fromJson(R"({"tc": {"temperature_scale": "C"}})").object(), NestObject::Thermostat);
    if (kind == 0)
        nest.setAway(id, text);
    else if (kind == 1)
        nest.setHvacMode(id, text);
    else
        nest.setTargetTemperature(id, number);
    QVERIFY(m_peer->waitForRequests(1));
    const ZandorTest::HttpRequest request = m_peer->requests().first();
    QCOMPARE(request.method, QByteArray("PUT"));
    QCOMPARE(request.target, path + "?auth=" + kToken.toUtf8());
    QCOMPARE(request.body, body);
    QCOMPARE(nest.objects().size(), 1);
}

void tst_Nest::writeRedirect()
{
    HttpPeer target;
    QVERIFY(target.start(&m_certificate));
    target.setDefaultAnswer(reply(200, "{}"));
    m_peer->enqueue(reply(307, QByteArray(),
        { { "Location", target.url(QStringLiteral("/devices/thermostats/t1/?auth=x")).toUtf8() } }));
    QNetworkAccessManager manager;
    QUrl url(m_peer->url(QStringLiteral("/devices/thermostats/t1/?auth=x")));
    auto* request = new NestRequest(&manager, url, NestRequest::Put, R"({"hvac_mode": "cool"})", true);
    QPointer<NestRequest> guard(request);
    QSignalSpy done(request, &NestRequest::done);
    int calls = 0;
    request->go([&](NestRequest::Status status, const QByteArray&) {
        ++calls;
        QCOMPARE(status, NestRequest::Success);
    });
    QVERIFY(done.wait(5000));
    QCOMPARE(calls, 1);
    QCOMPARE(target.requests().size(), 1);
    QCOMPARE(target.requests().first().method, QByteArray("PUT"));
    QCOMPARE(target.requests().first().body, QByteArray(R"({"hvac_mode": "cool"})"));
    QTRY_VERIFY(!guard);
}

void tst_Nest::statusGroups_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status");
    QTest::newRow("no error") << 0 << 0;
    QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError) << 1;
    QTest::newRow("proxy") << int(QNetworkReply::ProxyConnectionRefusedError) << 1;
    QTest::newRow("authentication required") << int(QNetworkReply::AuthenticationRequiredError) << 2;
    QTest::newRow("protocol invalid operation") << int(QNetworkReply::ProtocolInvalidOperationError) << 3;
    QTest::newRow("server error") << int(QNetworkReply::InternalServerError) << 1;
    QTest::newRow("unknown network error") << int(QNetworkReply::UnknownNetworkError) << 1;
    QTest::newRow("protocol unknown") << int(QNetworkReply::ProtocolUnknownError) << 3;
}

void tst_Nest::statusGroups()
{
    QFETCH(int, code);
    QFETCH(int, status);
    QCOMPARE(int(NestRequest::statusOf(code)), status);
}

void tst_Nest::noToken()
{
    Nest nest;
    nest.updateObjects(QJsonDocument::fromJson(R"({"s": {}})").object(), NestObject::Structure);
    QSignalSpy failed(&nest, &Nest::authorizationFailed);
    QSignalSpy online(&nest, &Nest::onlineChanged);
    nest.applySettings(QJsonObject { { "other", 1 } });
    nest.connectToStreamingRest();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Authoriation was revoked."));
    QVERIFY(!nest.object(QStringLiteral("s"))->isOnline());
    QCOMPARE(online.count(), 0);
    QVERIFY(m_peer->requests().isEmpty());
}

void tst_Nest::revoked_data()
{
    QTest::addColumn<bool>("byEvent");
    QTest::addColumn<QString>("reason");
    QTest::newRow("auth_revoked event") << true << "Authorization Was Revoked.";
    QTest::newRow("401 stream") << false << "Authorization was revoked.";
}

void tst_Nest::revoked()
{
    QFETCH(bool, byEvent);
    QFETCH(QString, reason);
    if (byEvent)
        m_peer->enqueue(reply(200,
            "event: put\ndata: {\"data\": {\"structures\": {\"s\": {}}}}\n\n"
            "event: auth_revoked\ndata: revoked\n\n"));
    else
        m_peer->enqueue(reply(401, "{}"));
    HttpAnswer hold;
    hold.silent = true;
    m_peer->setDefaultAnswer(hold);
    Nest nest;
    QSignalSpy stored(&nest, &Nest::storeSettings);
    QSignalSpy failed(&nest, &Nest::authorizationFailed);
    nest.applySettings(QJsonObject { { "accessToken", kToken } });
    nest.connectToStreamingRest();
    QVERIFY(failed.wait(5000));
    QCOMPARE(failed.first().first().toString(), reason);
    QCOMPARE(stored.count(), 1);
    QCOMPARE(stored.first().at(0).toString(), QStringLiteral("1"));
    QCOMPARE(stored.first().at(1).toJsonObject(), (QJsonObject { { "accessToken", "" } }));
    QCOMPARE(nest.accessToken(), QString());
    QCOMPARE(m_peer->requests().first().target, "/?auth=" + kToken.toUtf8());
    if (byEvent)
        QVERIFY(!nest.object(QStringLiteral("s"))->isOnline());
    nest.stopStreaming();
}

QTEST_GUILESS_MAIN(tst_Nest)
#include "tst_nest.moc"
