// The telephony plug-in loaded as a real plug-in: by the real engine (stored credentials, messages
// 1-5 over the plug-in channel, actions from a .zdl tree, the Lua library) and by the two-halves
// test host (settings page, editors). The service is a local HTTPS server.

#include "commonui/settingsnotifier.h"
#include "enginefixture.h"
#include "httppeer.h"
#include "script/ilua.h"
#include "script/luaapi.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/locallink.h"
#include "shared/plugincommunications.h"
#include "shared/pluginmanager.h"
#include "shared/zdltree.h"
#include "testcertificate.h"
#include "testhost.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

#include <QBuffer>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

using namespace EngineFixture;
using ZandorTest::HttpAnswer;
using ZandorTest::HttpPeer;

namespace
{
constexpr quint64 PhoneId = 125;
const QString kToken = QStringLiteral("tok-SECRET-42");

QString pluginPath()
{
    return QStringLiteral(ZANDOR_PLUGIN_DIR) + QStringLiteral("/libphonegate.so");
}

QByteArray blob(const QString& sid, const QString& auth)
{
    QVariantMap map { { QStringLiteral("sid"), sid }, { QStringLiteral("auth"), auth } };
    return QJsonDocument::fromVariant(map).toJson(QJsonDocument::Indented);
}

HttpAnswer answer(int status, const QByteArray& body)
{
    HttpAnswer a;
    a.status = status;
    a.reason = status < 300 ? "OK" : "Bad Request";
    a.body = body;
    return a;
}

const QByteArray kNumbers
    = R"({"incoming_phone_numbers": [{"phone_number": "+15550001"}, {"phone_number": "+15550002"}]})";

// Everything the process writes to the debug and warning streams, for the secrets check.
QStringList& captured()
{
    static QStringList lines;
    return lines;
}

void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    captured() << message;
}

// The real engine with only the telephony plug-in, its installation naming the local server.
struct PhoneEngine {
    QTemporaryDir plugins;
    std::unique_ptr<Fixture> f { new Fixture };
    bool ok = false;

    PhoneEngine(const HttpPeer& peer, const QByteArray& stored)
    {
        if (!QFile::copy(pluginPath(), plugins.filePath(QStringLiteral("libphonegate.so"))))
            return;
        QDir().mkpath(f->appDir());
        QDir().mkpath(f->dataDir());
        QFile installation(QDir(f->appDir()).filePath(QStringLiteral("installation.json")));
        if (!installation.open(QIODevice::WriteOnly))
            return;
        installation.write(QJsonDocument(QJsonObject { { "twilioApiHost", peer.url(QString()) },
                                             { "phonegateCallScriptHost", "https://calls.example" } })
                               .toJson());
        installation.close();
        if (!stored.isEmpty())
            f->engine->saveSettings(PhoneId, stored);
        f->settings->setEnabledDevices({ PhoneId });
        f->engine->pluginManager()->setPluginDirectory(plugins.path());
        ok = f->engine->start();
    }
    Engine& engine() { return *f->engine; }

    QString lua(const QString& code)
    {
        auto holder = engine().getLua(QStringLiteral("test"));
        if (!holder)
            return QStringLiteral("no lua");
        QString error;
        if (!holder->load(code.toUtf8(), QStringLiteral("test"), error))
            return QStringLiteral("load error: ") + error;
        if (!holder->pcall(0, 1, QStringLiteral("test"), error)) {
            lua_settop(holder->state(), 0);
            return QStringLiteral("error: ") + error;
        }
        size_t length = 0;
        lua_State* L = holder->state();
        QString out = QStringLiteral("nil");
        if (lua_isboolean(L, -1))
            out = lua_toboolean(L, -1) ? QStringLiteral("true") : QStringLiteral("false");
        else if (const char* text = lua_tolstring(L, -1, &length))
            out = QString::fromUtf8(text, int(length));
        lua_settop(L, 0);
        return out;
    }

    // Entries of the Lua registry, to see that no reference is left behind.
    int registrySize()
    {
        auto holder = engine().getLua(QStringLiteral("test"));
        lua_State* L = holder->state();
        int count = 0;
        lua_pushnil(L);
        while (lua_next(L, LUA_REGISTRYINDEX)) {
            ++count;
            lua_pop(L, 1);
        }
        return count;
    }
};

void pointAtPeer(IZandorDevice* device, const HttpPeer& peer)
{
    auto* client = static_cast<QObject*>(device->queryInterface(QStringLiteral("Phonegate"), nullptr));
    QVERIFY(client);
    QVERIFY(QMetaObject::invokeMethod(client, "setApiHost", Q_ARG(QString, peer.url(QString()))));
}
} // namespace

class TestPhonegatePlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_certificate.isValid(), qPrintable(m_certificate.error()));
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromPath(m_certificate.caFile()));
        QSslConfiguration::setDefaultConfiguration(configuration);
        qInstallMessageHandler(capture);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(nullptr);
        // No debug or log line of any scenario carried the token or an authorisation header.
        const QByteArray basic = QByteArray("AC1:").append(kToken.toUtf8()).toBase64();
        for (const QString& line : captured()) {
            QVERIFY2(!line.contains(kToken), qPrintable(line));
            QVERIFY2(!line.contains(QString::fromLatin1(basic)), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("Authorization")), qPrintable(line));
        }
        for (const QString& line : m_logLines)
            QVERIFY2(!line.contains(kToken), qPrintable(line));
    }

    // A front end joined to the real engine by its plug-in channel: messages 1-5, the stored blob.
    void messagesThroughEngine()
    {
        HttpPeer peer;
        QVERIFY(peer.start(&m_certificate));
        HttpAnswer numbers = answer(200, kNumbers);
        numbers.delayMs = 300; // arrives after the front end has asked
        peer.enqueue(numbers);
        std::unique_ptr<PhoneEngine> e(new PhoneEngine(peer, blob(QStringLiteral("AC1"), kToken)));
        QVERIFY(e->ok);
        LocalLink link(*e->f->hub, 1);
        PluginCommunications plugin;
        link.attach(&plugin);
        QSignalSpy inbound(&plugin, &PluginCommunications::inbound);

        plugin.outbound(PhoneId, 1, QByteArray());
        plugin.outbound(PhoneId, 4, QByteArray());
        QTRY_COMPARE(inbound.count(), 2);
        QCOMPARE(inbound.at(0).at(1).toULongLong(), quint64(2));
        QCOMPARE(inbound.at(0).at(2).toByteArray(), blob(QStringLiteral("AC1"), kToken));
        QCOMPARE(inbound.at(1).at(1).toULongLong(), quint64(5));
        QCOMPARE(inbound.at(1).at(2).toByteArray(), QByteArray());
        // The late reply reaches the front end unasked.
        QTRY_COMPARE(inbound.count(), 3);
        QCOMPARE(inbound.at(2).at(1).toULongLong(), quint64(5));
        QCOMPARE(inbound.at(2).at(2).toByteArray(), QByteArray("+15550001\n+15550002"));
        const ZandorTest::HttpRequest request = peer.requests().first();
        QCOMPARE(request.target, QByteArray("/2010-04-01/Accounts/AC1/IncomingPhoneNumbers.json"));
        QCOMPARE(request.header("Authorization"),
            "Basic " + QByteArray("AC1:").append(kToken.toUtf8()).toBase64());

        // Message 3 stores the new blob, owner-only; other ids change nothing.
        const QByteArray applied = blob(QStringLiteral("AC2"), QStringLiteral("second-") + kToken);
        plugin.outbound(PhoneId, 3, applied);
        plugin.outbound(PhoneId, 6, blob(QStringLiteral("AC6"), QStringLiteral("x")));
        plugin.outbound(PhoneId, 0, blob(QStringLiteral("AC0"), QStringLiteral("x")));
        const QString path = e->engine().deviceSettingsPath(PhoneId);
        QTRY_VERIFY(QFile::exists(path) && [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && file.readAll() == applied;
        }());
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(path) & others, QFile::Permissions());
        plugin.outbound(PhoneId, 1, QByteArray());
        QTRY_COMPARE(inbound.count(), 4);
        QCOMPARE(inbound.at(3).at(2).toByteArray(), applied);

        // A new engine on the same stores loads it again.
        e->f->engine.reset();
        e->f->engine.reset(new Engine(*e->f->settings, *e->f->hub, e->f->appDir()));
        e->engine().pluginManager()->setPluginDirectory(e->plugins.path());
        QVERIFY(e->engine().start());
        PluginCommunications again;
        LocalLink link2(*e->f->hub, 2);
        link2.attach(&again);
        QSignalSpy inbound2(&again, &PluginCommunications::inbound);
        again.outbound(PhoneId, 1, QByteArray());
        QTRY_VERIFY(!inbound2.isEmpty());
        QCOMPARE(inbound2.first().at(2).toByteArray(), applied);
    }

    void actionsFromTree_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("log");

        QTest::newRow("sms queued") << 1 << 201 << QByteArray(R"({"status": "queued"})")
                                    << QByteArray("/2010-04-01/Accounts/AC1/Messages.json")
                                    << QByteArray("From=%2B15550001&To=%2B15556&Body=Total 6") << 0
                                    << QStringLiteral("Call Queued.");
        QTest::newRow("call queued")
            << 2 << 201 << QByteArray(R"({"status": "queued"})")
            << QByteArray("/2010-04-01/Accounts/AC1/Calls.json")
            << QByteArray(
                   "From=%2B15550001&To=%2B15556&Url=https%3A%2F%2Fcalls.example%2Fphonegate-call-out.php"
                   "%3Fwords%3DTotal%25206")
            << 0 << QStringLiteral("Call Queued.");
        QTest::newRow("sms refused") << 1 << 400 << QByteArray(R"({"code": 21211, "message": "Bad To"})")
                                     << QByteArray("/2010-04-01/Accounts/AC1/Messages.json")
                                     << QByteArray("From=%2B15550001&To=%2B15556&Body=Total 6") << 2
                                     << QStringLiteral("Bad To 21211");
    }

    void actionsFromTree()
    {
        QFETCH(int, subType);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, form);
        QFETCH(int, level);
        QFETCH(QString, log);

        HttpPeer peer;
        QVERIFY(peer.start(&m_certificate));
        peer.enqueue(answer(200, kNumbers));
        HttpAnswer reply = answer(status, body);
        reply.delayMs = 200; // the node has long finished when the outcome arrives
        peer.enqueue(reply);
        PhoneEngine e(peer, blob(QStringLiteral("AC1"), kToken));
        QVERIFY(e.ok);
        QVERIFY(peer.waitForRequests(1));

        FileNodePtr file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 11, QStringLiteral("phone go"));
        auto command = addCommand(macro, 12, PhoneId, subType);
        // To and text are expanded by the host; the sender number is used as stored.
        command->action()->setsValue1(QStringLiteral("+1555{{ 2*3 }}"));
        command->action()->setsValue2(QStringLiteral("+15550001"));
        command->action()->setsValue3(QStringLiteral("Total {{ 1+5 }}"));
        QBuffer zdl;
        zdl.open(QIODevice::ReadWrite);
        QVERIFY(ZDLTree::write(zdl, file));
        zdl.seek(0);
        QVERIFY(e.engine().tree().open(zdl, QString()));

        QSignalSpy logs(&e.engine(), &Engine::logSent);
        QSignalSpy done(&e.engine(), &Engine::eventProcessed);
        e.engine().triggerEvent(QStringLiteral("phone go"), 1, {}, 1);
        QVERIFY(done.wait(5000));
        QVERIFY(peer.waitForRequests(2));
        const ZandorTest::HttpRequest request = peer.requests().at(1);
        QCOMPARE(request.target, target);
        QCOMPARE(request.body, form);
        QTRY_VERIFY(std::any_of(logs.begin(), logs.end(),
            [](const QList<QVariant>& args) { return args.at(1).toString() == QLatin1String("Phonegate"); }));
        QList<QVariant> line;
        for (const auto& args : logs) {
            m_logLines << args.at(2).toString();
            if (args.at(1).toString() == QLatin1String("Phonegate"))
                line = args;
        }
        QCOMPARE(line.at(0).toInt(), level);
        QCOMPARE(line.at(2).toString(), log);
        QCOMPARE(line.at(3).toString(), file->fileId());
        QCOMPARE(line.at(4).toULongLong(), quint64(12));
    }

    void luaLibrary()
    {
        HttpPeer peer;
        QVERIFY(peer.start(&m_certificate));
        peer.enqueue(answer(200, R"({"incoming_phone_numbers": []})"));
        peer.setDefaultAnswer(answer(201, R"({"status": "queued"})"));
        PhoneEngine e(peer, blob(QStringLiteral("AC1"), kToken));
        QVERIFY(e.ok);
        QVERIFY(peer.waitForRequests(1));
        QTRY_COMPARE(e.lua(QStringLiteral("return #phonegate.phoneNumbers()")), QStringLiteral("0"));

        QCOMPARE(e.lua(QStringLiteral("got = nil phonegate.sendSMS('+1', '+2', 'hi', function(ok, m) "
                                      "got = tostring(ok) .. '[' .. m .. ']' end) return 1")),
            QStringLiteral("1"));
        QTRY_COMPARE(e.lua(QStringLiteral("return got")), QStringLiteral("true[]"));
        QCOMPARE(peer.requests().at(1).body, QByteArray("From=%2B2&To=%2B1&Body=hi"));

        // Without a completion function, or with something else, nothing stays in the registry.
        const int before = e.registrySize();
        e.lua(QStringLiteral("phonegate.sendSMS('+1', '+2', 'three')"));
        e.lua(QStringLiteral("phonegate.callNumber('+1', '+2', 'four', 42)"));
        QVERIFY(peer.waitForRequests(4));
        QVERIFY(peer.requests().at(3).target.endsWith("/Calls.json"));
        QTest::qWait(50);
        QCOMPARE(e.registrySize(), before);
        // A completion that raises an error still gives its reference back.
        e.lua(QStringLiteral("phonegate.callNumber('+1', '+2', 'x', function() error('boom') end)"));
        QVERIFY(peer.waitForRequests(5));
        QTRY_COMPARE(e.registrySize(), before);
    }

    // The two halves in one process: the front end's settings page and editors.
    void twoHalves()
    {
        HttpPeer peer;
        QVERIFY(peer.start(&m_certificate));
        ZandorTest::TestHost host;
        host.backEnd()->saveSettings(PhoneId, blob(QStringLiteral("AC1"), kToken));
        QSignalSpy relayed(&host, &ZandorTest::TestHost::relayed);
        QVERIFY(host.loadPlugin(pluginPath()));
        auto front = host.frontEnd()->device(PhoneId);
        auto back = host.backEnd()->device(PhoneId);
        QVERIFY(front && back);
        QTRY_VERIFY(relayed.count() >= 4);
        QList<quint64> ids;
        for (const auto& args : relayed)
            ids << args.at(2).toULongLong();
        QCOMPARE(ids, (QList<quint64> { 1, 4, 2, 5 }));
        // A relay is seen when it is sent; its delivery to the front end is still queued.
        QCoreApplication::sendPostedEvents();
        pointAtPeer(front.data(), peer);
        QCOMPARE(front->name(), QStringLiteral("Twillio Plugin"));
        QVERIFY(front->matchEvent(77, QStringLiteral("a"), QStringLiteral("a")));
        QVERIFY(!front->matchEvent(125, QStringLiteral("a"), QStringLiteral("b")));

        std::unique_ptr<QWidget> page(front->config(nullptr));
        auto* sid = page->findChild<QLineEdit*>(QStringLiteral("sidEdit"));
        auto* auth = page->findChild<QLineEdit*>(QStringLiteral("authEdit"));
        auto* notifier = page->findChild<Nortavex::SettingsNotifier*>();
        QVERIFY(sid && auth && notifier);
        QCOMPARE(sid->text(), QStringLiteral("AC1"));
        QCOMPARE(auth->text(), kToken);
        QCOMPARE(auth->echoMode(), QLineEdit::Password);
        QVERIFY(!notifier->haveSettingsChanged());

        // Each keystroke reports one change.
        QSignalSpy changed(page.get(), SIGNAL(settingsChanged()));
        sid->setFocus();
        sid->selectAll();
        QTest::keyClicks(sid, QStringLiteral("AC9"));
        QCOMPARE(changed.count(), 3);
        QVERIFY(notifier->haveSettingsChanged());

        // Apply twice: two messages 3, two phone-number reads by the front end.
        peer.setDefaultAnswer(answer(200, kNumbers));
        relayed.clear();
        notifier->emitApplySettings();
        notifier->emitApplySettings();
        QVERIFY(!notifier->haveSettingsChanged());
        QVERIFY(peer.waitForRequests(2));
        QCOMPARE(
            peer.requests().at(0).target, QByteArray("/2010-04-01/Accounts/AC9/IncomingPhoneNumbers.json"));
        int threes = 0;
        for (const auto& args : relayed)
            threes += args.at(2).toULongLong() == 3 ? 1 : 0;
        QCOMPARE(threes, 2);
        QTRY_COMPARE(host.backEnd()->loadSettings(PhoneId), blob(QStringLiteral("AC9"), kToken));

        // An empty sid is stored too and reads nothing.
        sid->clear();
        notifier->emitApplySettings();
        QTRY_COMPARE(host.backEnd()->loadSettings(PhoneId), blob(QString(), kToken));
        QTest::qWait(50);
        QCOMPARE(peer.requests().size(), 2);

        // The editors offer the front end's numbers; a stored sender that is not one of them stays.
        auto sms = host.frontEnd()->action(PhoneId, 1);
        QVERIFY(sms);
        int kind = 0;
        QCOMPARE(sms->name(&kind), QStringLiteral("Twillio/Send SMS"));
        QCOMPARE(kind, 3);
        auto node = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
        node->setActionType(PhoneId);
        node->setActionSubType(1);
        node->action()->setsValue1(QStringLiteral("+1999"));
        node->action()->setsValue2(QStringLiteral("+1777"));
        node->action()->setsValue3(QStringLiteral("body text"));
        QTRY_COMPARE(QMetaObject::invokeMethod(front.data(), "sendPhoneNumbers"), true);
        std::unique_ptr<QWidget> editor(sms->createUI(nullptr, node));
        QVERIFY(editor);
        auto* from = editor->findChild<QComboBox*>(QStringLiteral("fromNumber"));
        auto* to = editor->findChild<QLineEdit*>(QStringLiteral("toNumber"));
        auto* text = editor->findChild<QPlainTextEdit*>(QStringLiteral("bodyEdit"));
        QVERIFY(from && to && text);
        QCOMPARE(from->count(), 2);
        QCOMPARE(from->itemText(0), QStringLiteral("+15550001"));
        QCOMPARE(from->currentText(), QStringLiteral("+1777"));
        QCOMPARE(to->text(), QStringLiteral("+1999"));
        QCOMPARE(text->toPlainText(), QStringLiteral("body text"));
        QCOMPARE(node->action()->sValue2(), QStringLiteral("+1777"));
        to->setText(QStringLiteral("+1000"));
        from->setCurrentIndex(1);
        text->setPlainText(QStringLiteral("new"));
        QCOMPARE(node->action()->sValue1(), QStringLiteral("+1000"));
        QCOMPARE(node->action()->sValue2(), QStringLiteral("+15550002"));
        QCOMPARE(node->action()->sValue3(), QStringLiteral("new"));

        // An empty list travels as an empty payload: no choices, typing still works.
        QMetaObject::invokeMethod(front.data(), "inbound", Q_ARG(quint64, PhoneId), Q_ARG(quint64, 5),
            Q_ARG(QByteArray, QByteArray()));
        auto call = host.frontEnd()->action(PhoneId, 2);
        QCOMPARE(call->name(&kind), QStringLiteral("Twillio/Call Phone"));
        node->setActionSubType(2);
        std::unique_ptr<QWidget> callEditor(call->createUI(nullptr, node));
        auto* callFrom = callEditor->findChild<QComboBox*>(QStringLiteral("fromNumber"));
        QCOMPARE(callFrom->count(), 0);
        callFrom->lineEdit()->setText(QStringLiteral("+1222"));
        QCOMPARE(node->action()->sValue2(), QStringLiteral("+1222"));

        // Only command nodes get an editor.
        auto condition = BaseNode::create(BaseNode::ConditionalNodeType);
        QVERIFY(!call->createUI(nullptr, condition));
    }

private:
    ZandorTest::TestCertificate m_certificate;
    QStringList m_logLines;
};

QTEST_MAIN(TestPhonegatePlugin)
#include "tst_phonegateplugin.moc"
