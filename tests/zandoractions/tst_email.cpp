// E-mail from an Email node and from network.sendEmail to a loopback SMTP server, over every
// connection type with and without AUTH: envelope, headers, parts and the outcome.

#include "httpfixture.h"
#include "smtppeer.h"
#include "testcertificate.h"
#include "testhost.h"

#include "mailsender/smtpsender.h"
#include "shared/emailer.h"
#include "shared/iemailsettings.h"
#include "zandor/izandordevice.h"

#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace ActionsFixture;
using namespace HttpFixture;
using ZandorTest::SmtpPeer;

namespace
{

const QString Password = QStringLiteral("s3cret-pw");
const QString Subject = QStringLiteral("Grüße from the engine");

enum Failure { None, RefusedRecipient, WrongPassword, NoStartTls, Untrusted };

} // namespace

Q_DECLARE_METATYPE(SmtpPeer::Mode)
Q_DECLARE_METATYPE(Failure)

class TstEmail : public QObject
{
    Q_OBJECT

private:
    ZandorTest::TestCertificate m_certificate;

    void configure(Engine& engine, quint16 port, int type, bool auth, const QString& password)
    {
        IEmailSettings& mail = engine.settings()->emailSettings();
        mail.setHost(QStringLiteral("127.0.0.1"));
        mail.setPort(port);
        mail.setConnectionType(type);
        mail.setUser(auth ? QStringLiteral("mailer") : QString());
        mail.setPassword(auth ? password : QString());
        mail.setSender(QStringLiteral("default@zandor.test"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_certificate.isValid(), qPrintable(m_certificate.error()));
        Mailsender::SmtpTimeouts timeouts;
        timeouts.connectMs = 5000;
        timeouts.totalMs = 15000;
        Emailer::setTimeoutsForTests(timeouts);
    }

    void send_data()
    {
        QTest::addColumn<bool>("fromLua");
        QTest::addColumn<SmtpPeer::Mode>("mode");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("auth");
        QTest::addColumn<Failure>("failure");
        for (bool lua : { false, true }) {
            const QString source = lua ? QStringLiteral("lua, ") : QStringLiteral("node, ");
            auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(source + QLatin1String(name))) << lua;
            };
            row("plain") << SmtpPeer::Plain << 0 << false << None;
            row("plain, auth") << SmtpPeer::Plain << 0 << true << None;
            row("starttls") << SmtpPeer::StartTls << 2 << false << None;
            row("starttls, auth") << SmtpPeer::StartTls << 2 << true << None;
            row("ssl") << SmtpPeer::Tls << 1 << false << None;
            row("ssl, auth") << SmtpPeer::Tls << 1 << true << None;
            row("refused recipient") << SmtpPeer::Plain << 0 << false << RefusedRecipient;
            row("wrong password") << SmtpPeer::StartTls << 2 << true << WrongPassword;
            row("no starttls offered") << SmtpPeer::Plain << 2 << false << NoStartTls;
            row("untrusted certificate") << SmtpPeer::Tls << 1 << false << Untrusted;
        }
    }

    void send()
    {
        QFETCH(bool, fromLua);
        QFETCH(SmtpPeer::Mode, mode);
        QFETCH(int, type);
        QFETCH(bool, auth);
        QFETCH(Failure, failure);
        SmtpPeer peer;
        QVERIFY(peer.start(mode, &m_certificate, auth ? QStringLiteral("mailer") : QString(), Password));
        Mailsender::setTrustedCaFileForTests(failure == Untrusted ? QString() : m_certificate.caFile());
        ActionsEngine e;
        QVERIFY(e.ok);
        configure(e.engine(), peer.port(), type, auth,
            failure == WrongPassword ? QStringLiteral("wrong") : Password);
        const QString to = failure == RefusedRecipient ? QStringLiteral("refused@zandor.test")
                                                       : QStringLiteral("to@zandor.test");
        const bool ok = failure == None;
        DebugLines debug;
        QSignalSpy logged(e.f->engine.get(), &Engine::logSent);
        if (fromLua) {
            QCOMPARE(runLua(e.engine(),
                         QStringLiteral("network.sendEmail(' %1 ', ' from@zandor.test ', '%2', 'plain body', "
                                        "'<p>Hello</p>', function(ok) mailed = ok end)")
                             .arg(to, Subject)),
                QString());
            QTRY_COMPARE_WITH_TIMEOUT(
                luaGlobal(e.engine(), "mailed"), QByteArray(ok ? "true" : "false"), 20000);
        } else {
            auto file = makeFile();
            auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
            addEvent(m10, 9, QStringLiteral("go"));
            auto mail = actionCommand(m10, 11, 50);
            mail->action()->setsValue1(to);
            mail->action()->setsValue2(QStringLiteral("from@zandor.test"));
            mail->action()->setsValue3(Subject);
            mail->action()->setiValue1(QStringLiteral("<p>Hello</p>"));
            QVERIFY(e.engine().tree().addFile(file));
            e.run(QStringLiteral("go"));
            QTRY_VERIFY_WITH_TIMEOUT(!logged.isEmpty(), 20000);
            QCOMPARE(logged.first().at(0).toInt(), int(ok ? IZandor6::Message : IZandor6::Error));
            QCOMPARE(logged.first().at(1).toString(), QStringLiteral("EmailAction"));
            QCOMPARE(logged.first().at(2).toString(),
                ok ? QStringLiteral("Email sent succesfully") : QStringLiteral("Email send failed."));
            QCOMPARE(logged.first().at(4).toULongLong(), quint64(11));
        }
        if (ok) {
            QVERIFY(peer.waitForMails(1));
            const QJsonObject got = peer.mails().first();
            QCOMPARE(got.value("from").toString(), QStringLiteral("from@zandor.test"));
            QCOMPARE(got.value("to").toArray().size(), 1);
            QCOMPARE(got.value("to").toArray().first().toString(), QStringLiteral("to@zandor.test"));
            QCOMPARE(got.value("tls").toBool(), type != 0);
            QCOMPARE(got.value("auth").toString(), auth ? QStringLiteral("mailer") : QString());
            const QByteArray data = got.value("data").toString().toLatin1();
            QVERIFY(data.contains("Subject: =?UTF-8?B?" + Subject.toUtf8().toBase64() + "?="));
            QVERIFY(data.contains("From: from@zandor.test"));
            QVERIFY(data.contains("To: to@zandor.test"));
            QVERIFY(data.contains("<p>Hello</p>"));
            const int html = data.indexOf("Content-Type: text/html");
            QVERIFY(html > 0);
            if (fromLua) {
                QVERIFY(data.contains("multipart/alternative"));
                const int text = data.indexOf("Content-Type: text/plain");
                QVERIFY(text > 0 && text < html);
                QVERIFY(data.contains("plain body"));
            }
        } else {
            QVERIFY(peer.mails().isEmpty());
        }
        for (const QString& line : debug.lines())
            QVERIFY2(!line.contains(Password), qPrintable(line));
        for (const auto& args : logged)
            QVERIFY(!args.at(2).toString().contains(Password));
    }

    void twoQuickTriggers()
    {
        SmtpPeer peer;
        QVERIFY(peer.start(SmtpPeer::Plain));
        ActionsEngine e;
        QVERIFY(e.ok);
        configure(e.engine(), peer.port(), 0, false, QString());
        auto file = makeFile();
        auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(m10, 9, QStringLiteral("go"));
        for (quint64 id : { 11, 12 }) {
            auto mail = actionCommand(m10, id, 50);
            mail->action()->setsValue1(
                id == 11 ? QStringLiteral("a@zandor.test") : QStringLiteral("refused@x"));
            mail->action()->setsValue2(QStringLiteral("from@zandor.test"));
            mail->action()->setiValue1(QStringLiteral("<b>%1</b>").arg(id));
        }
        QVERIFY(e.engine().tree().addFile(file));
        QSignalSpy logged(e.f->engine.get(), &Engine::logSent);
        e.run(QStringLiteral("go"));
        QTRY_COMPARE_WITH_TIMEOUT(logged.size(), 2, 20000);
        QMap<quint64, QString> outcome;
        for (const auto& args : logged)
            outcome.insert(args.at(4).toULongLong(), args.at(2).toString());
        QCOMPARE(outcome.value(11), QStringLiteral("Email sent succesfully"));
        QCOMPARE(outcome.value(12), QStringLiteral("Email send failed."));
        QCOMPARE(peer.mails().size(), 1);
    }

    // A To text with several addresses sends to each; an empty one fails without connecting; no
    // body makes an empty text body.
    void recipientsAndBodies()
    {
        SmtpPeer peer;
        QVERIFY(peer.start(SmtpPeer::Plain));
        ActionsEngine e;
        QVERIFY(e.ok);
        configure(e.engine(), peer.port(), 0, false, QString());
        QCOMPARE(runLua(e.engine(),
                     QStringLiteral("network.sendEmail('', 'f@x', 's', '', '', function(ok) first = ok end)\n"
                                    "network.sendEmail('a@x, b@x;c@x', 'f@x', ' s ', '', '', "
                                    "function(ok) second = ok end)")),
            QString());
        QTRY_COMPARE_WITH_TIMEOUT(luaGlobal(e.engine(), "first"), QByteArray("false"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(luaGlobal(e.engine(), "second"), QByteArray("true"), 20000);
        QVERIFY(peer.waitForMails(1));
        QCOMPARE(peer.mails().size(), 1);
        const QJsonObject got = peer.mails().first();
        QCOMPARE(got.value("to").toArray().size(), 3);
        const QByteArray data = got.value("data").toString().toLatin1();
        QVERIFY(data.contains("Subject:  s "));
        QVERIFY(data.contains("Content-Type: text/plain"));
    }

    void newNodeTakesDefaultSender()
    {
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(actionsPluginPath()));
        host.frontEnd()->settings()->emailSettings().setSender(QStringLiteral("me@zandor.test"));
        QSharedPointer<IZandorAction> email;
        for (const auto& action : host.frontEnd()->device(4)->actions())
            if (action->actionSubType() == 50)
                email = action;
        QVERIFY(email);
        auto node = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
        email->initAction(node->action(), nullptr);
        QCOMPARE(node->action()->sValue2(), QStringLiteral("me@zandor.test"));
    }
};

QTEST_MAIN(TstEmail)
#include "tst_email.moc"
