// The Nest component editors offscreen against a local HTTPS server: the token check of an existing
// component, authorising again, removing the authorisation, creating a component with a PIN, and
// the authorisation page handed to the system's URL handler.

#include "editnestwidget.h"
#include "httppeer.h"
#include "nest.h"
#include "nestcomponentmanagerfe.h"
#include "newnestclientwidget.h"
#include "shared/metatypes.h"
#include "testcertificate.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QUrlQuery>
#include <QtTest>

using namespace Nortavex;
using ZandorTest::HttpAnswer;
using ZandorTest::HttpPeer;
using ZandorTest::HttpRequest;

namespace
{
const QString kGood = QStringLiteral("tok-GOOD");
const QString kPin = QStringLiteral("PIN-5813");

QStringList& captured()
{
    static QStringList lines;
    return lines;
}

void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    captured() << message;
}
const QString kIntro
    = QStringLiteral("The first step to using Nest with Zandor is to authorize Zandor to access "
                     "your Thermostat and/or Smoke / CO detector.");

// The service: tokens are checked on "/devices.json", the PIN kPin gives kGood.
HttpAnswer serve(const HttpRequest& request)
{
    HttpAnswer answer;
    const QUrlQuery query(QUrl::fromEncoded("http://x" + request.target).query());
    if (request.target.startsWith("/devices.json")) {
        const bool ok = query.queryItemValue(QStringLiteral("auth")) == kGood;
        answer.status = ok ? 200 : 401;
        answer.reason = ok ? "OK" : "Unauthorized";
        answer.body = ok ? "{}" : R"({"error": "unauthorized"})";
    } else if (request.target.startsWith("/oauth2/access_token")) {
        const bool ok = query.queryItemValue(QStringLiteral("code")) == kPin;
        answer.status = ok ? 200 : 400;
        answer.reason = ok ? "OK" : "Bad Request";
        answer.body = ok ? "{\"access_token\": \"" + kGood.toUtf8() + "\", \"expires_in\": 315360000}"
                         : QByteArray(R"({"error": "oauth2_error"})");
    } else {
        answer.status = 404;
        answer.reason = "Not Found";
    }
    return answer;
}

int page(QWidget* widget)
{
    return widget->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentIndex();
}
} // namespace

// Receives what QDesktopServices would open in the browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class tst_NestEditors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerMetaTypes();
        QVERIFY2(m_certificate.isValid(), qPrintable(m_certificate.error()));
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromPath(m_certificate.caFile()));
        QSslConfiguration::setDefaultConfiguration(configuration);
        QVERIFY(m_peer.start(&m_certificate));
        m_peer.setResponder(serve);
        Nest::setEndpoints({ QStringLiteral("https://login.example"), m_peer.url(QString()),
            m_peer.url(QString()), QStringLiteral("cid-1"), QStringLiteral("secret-1") });
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open");
        qInstallMessageHandler(capture);
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        qInstallMessageHandler(nullptr);
        // No debug line carried the token, the PIN, the client secret or a token address.
        QVERIFY(!captured().isEmpty());
        for (const QString& line : captured())
            for (const QString& secret : { kGood, kPin, QStringLiteral("secret-1"), QStringLiteral("auth=") })
                QVERIFY2(!line.contains(secret), qPrintable(line));
    }

    void existingComponent_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("page");

        QTest::newRow("no authorisation") << "{}" << 0 << 1;
        QTest::newRow("not json") << "token?" << 0 << 1;
        QTest::newRow("working token") << "{\"accessToken\": \"" + kGood + "\"}" << 1 << 2;
        QTest::newRow("refused token") << QStringLiteral("{\"accessToken\": \"old\"}") << 1 << 1;
        QTest::newRow("empty token") << QStringLiteral("{\"accessToken\": \"\"}") << 1 << 1;
    }

    // The page follows the stored token; without one nothing is asked.
    void existingComponent()
    {
        QFETCH(QString, config);
        QFETCH(int, requests);
        QFETCH(int, page);

        const int before = m_peer.requests().size();
        Component component;
        component.setConfig(config);
        EditNestWidget widget(&component);
        QCOMPARE(::page(&widget), requests ? 0 : page);
        if (requests)
            QTRY_COMPARE(::page(&widget), page);
        QTest::qWait(20);
        QCOMPARE(m_peer.requests().size() - before, requests);
        if (requests)
            QVERIFY(m_peer.requests().last().target.startsWith("/devices.json?auth="));
        QCOMPARE(widget.findChild<QLabel*>(QStringLiteral("label_5"))->text(), QStringLiteral("Checking..."));
    }

    // Authorising again: a wrong PIN shows the failure, the right one stores the token and checks it;
    // "De-authorize" stores "{}".
    void editAuthorization()
    {
        Component component;
        component.setId(42);
        component.setConfig(QStringLiteral("{}"));
        EditNestWidget widget(&component);
        QSignalSpy configs(&widget, &EditNestWidget::updateConfig);
        auto* pin = widget.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        auto* tryButton = widget.findChild<QPushButton*>(QStringLiteral("tryAuthorization"));
        auto* label = widget.findChild<QLabel*>(QStringLiteral("label_3"));
        QCOMPARE(label->text(), kIntro);

        const int before = m_peer.requests().size();
        tryButton->click(); // empty PIN: nothing
        pin->setText(QStringLiteral("9999"));
        tryButton->click();
        QTRY_COMPARE(label->text(), QStringLiteral("The authorization failed, please try again\n"));
        QCOMPARE(m_peer.requests().size() - before, 1);
        QCOMPARE(configs.count(), 0);
        QCOMPARE(page(&widget), 1);

        pin->setText(kPin);
        tryButton->click();
        QTRY_COMPARE(configs.count(), 1);
        const QString config = "{\"accessToken\": \"" + kGood + "\"}";
        QCOMPARE(configs.first().at(0).value<DMObject::Type>(), DMObject::COMPONENT);
        QCOMPARE(configs.first().at(1).toULongLong(), quint64(42));
        QCOMPARE(configs.first().at(2).toString(), config);
        QCOMPARE(configs.first().at(3).toString(), QStringLiteral("Edit Component"));
        QCOMPARE(component.config(), config);
        QTRY_COMPARE(page(&widget), 2);
        const HttpRequest token = m_peer.requests().at(before + 1);
        QCOMPARE(token.method, QByteArray("POST"));
        QCOMPARE(token.target,
            QByteArray("/oauth2/access_token?code=PIN-5813&client_secret=secret-1&client_id=cid-1"
                       "&grant_type=authorization_code"));

        widget.findChild<QPushButton*>(QStringLiteral("deAuthorizeButton"))->click();
        QCOMPARE(configs.count(), 2);
        QCOMPARE(configs.last().at(2).toString(), QStringLiteral("{}"));
        QCOMPARE(configs.last().at(3).toString(), QStringLiteral("Edit Component"));
        QCOMPARE(component.config(), QStringLiteral("{}"));
        QCOMPARE(page(&widget), 1);

        // A change made elsewhere is followed.
        component.setConfig(config);
        QCOMPARE(page(&widget), 0);
        QTRY_COMPARE(page(&widget), 2);
    }

    // A new component from a PIN; a wrong PIN keeps the widget open with the failure text.
    void newComponent()
    {
        NestComponentManagerFE manager(707);
        QSignalSpy created(&manager, &IZandorComponentManager::createComponent);
        QPointer<QWidget> widget = manager.newComponent(nullptr);
        QVERIFY(qobject_cast<NewNestClientWidget*>(widget));
        QVERIFY(widget->testAttribute(Qt::WA_DeleteOnClose));
        widget->show();
        auto* pin = widget->findChild<QLineEdit*>(QStringLiteral("pinCodeEdit"));
        auto* ok = widget->findChild<QPushButton*>(QStringLiteral("checkPinButton"));
        auto* label = widget->findChild<QLabel*>(QStringLiteral("label"));
        QCOMPARE(label->text(), kIntro);
        QVERIFY(!widget->findChild<QLabel*>(QStringLiteral("label_3"))->pixmap(Qt::ReturnByValue).isNull());

        const int before = m_peer.requests().size();
        ok->click();
        pin->setText(QStringLiteral("0000"));
        ok->click();
        QTRY_COMPARE(label->text(), QStringLiteral("The authorization failed, please try again\n"));
        QCOMPARE(m_peer.requests().size() - before, 1);
        QVERIFY(widget && widget->isVisible());
        QCOMPARE(created.count(), 0);

        pin->setText(kPin);
        ok->click();
        QTRY_COMPARE(created.count(), 1);
        const ComponentPtr component = created.first().first().value<ComponentPtr>();
        QCOMPARE(component->name(), QStringLiteral("New Nest Connection"));
        QCOMPARE(component->pluginId(), quint64(707));
        QCOMPARE(component->config(), "{\"accessToken\": \"" + kGood + "\"}");
        QTRY_VERIFY(!widget);
    }

    // Both "Get Authorization Pin Code..." buttons open the authorisation page in the browser.
    void authorizationPage()
    {
        m_catcher.urls.clear();
        NewNestClientWidget create;
        create.findChild<QPushButton*>(QStringLiteral("getAuthorizationButton"))->click();
        Component component;
        component.setConfig(QStringLiteral("{}"));
        NestComponentManagerFE manager(707);
        QSignalSpy configs(&manager, &IZandorComponentManager::updateConfig);
        std::unique_ptr<QWidget> edit(manager.editComponent(&component, nullptr));
        QVERIFY(edit->testAttribute(Qt::WA_DeleteOnClose));
        edit->findChild<QPushButton*>(QStringLiteral("getAuthorization"))->click();
        QCOMPARE(m_catcher.urls.size(), 2);
        const QRegularExpression page(
            QStringLiteral("^https://login.example/login/oauth2\\?client_id=cid-1&state=[A-Z]{10}$"));
        for (const QUrl& url : m_catcher.urls)
            QVERIFY2(page.match(url.toString()).hasMatch(), qPrintable(url.toString()));
        QVERIFY(m_catcher.urls.at(0) != m_catcher.urls.at(1));
        // The editor's changes reach the host through the manager.
        edit->findChild<QPushButton*>(QStringLiteral("deAuthorizeButton"))->click();
        QCOMPARE(configs.count(), 1);
    }

private:
    ZandorTest::TestCertificate m_certificate;
    HttpPeer m_peer;
    UrlCatcher m_catcher;
};

QTEST_MAIN(tst_NestEditors)
#include "tst_nesteditors.moc"
