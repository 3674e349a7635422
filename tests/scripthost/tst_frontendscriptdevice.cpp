// The front-end half of the sample script plug-in in a real front end's plug-in manager: the
// palette, the editors built from forms, new-node defaults, the configuration form's message, the
// inbound text, and the debugger switch.

#include "frontendfixture.h"
#include "httppeer.h"
#include "scriptfixture.h"

#include "commonui/qscriptcombobox.h"
#include "commonui/qscriptdialog.h"
#include "commonui/qscriptlistwidget.h"
#include "commonui/qscriptstackedwidget.h"
#include "commonui/qscriptwidget.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/devicecollection.h"
#include "shared/devicemanagerrequest.h"
#include "shared/devicemanagerruntime.h"
#include "shared/devicemanagerstorage.h"
#include "shared/engine.h"
#include "shared/idevicemanagercommands.h"
#include "shared/pluginmanager.h"
#include "shared/target.h"
#include "zandor/izandor6private.h"
#include "zandor/izandoraction.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandorplugin6.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPluginLoader>
#include <QPushButton>
#include <QScriptEngineDebugger>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace Nortavex;

namespace
{

// host:port of a started peer.
QString hostPort(const ZandorTest::HttpPeer& peer)
{
    const QUrl url(peer.url());
    return QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
}

ZandorTest::HttpAnswer peerAnswer(int status, const QByteArray& reason)
{
    ZandorTest::HttpAnswer a;
    a.status = status;
    a.reason = reason;
    a.body = "fine";
    return a;
}

} // namespace

class TstFrontEndScriptDevice : public QObject
{
    Q_OBJECT

    FrontEndFixture m_fixture;
    std::unique_ptr<FrontEndFixture::Client> m_client;

    static constexpr quint64 ProbeId = 7303;

    // Has the probe's script evaluate code; the text of the result.
    QString probe(const QString& code)
    {
        auto probeDevice = plugins().device(ProbeId, true);
        QSignalSpy out(probeDevice.data(), &IZandorDevice::outbound);
        probeDevice->inbound(ProbeId, 1, code.toUtf8());
        if (out.count() != 1)
            return QStringLiteral("no answer");
        return QString::fromUtf8(out.first().at(2).toByteArray());
    }

    static int luaListSize(Engine* engine, const char* global)
    {
        auto lua = engine->getLua(QStringLiteral("test"));
        lua_getglobal(lua->state(), global);
        const int size = lua_istable(lua->state(), -1) ? int(lua_objlen(lua->state(), -1)) : -1;
        lua_pop(lua->state(), 1);
        return size;
    }

    // Answers the next modal dialog from the event loop.
    static void answerDialog(std::function<void(QWidget*)> answer)
    {
        QTimer::singleShot(0, [answer]() {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal)
                answer(modal);
        });
    }

    PluginManager& plugins() { return m_client->core->pluginManager(); }
    QSharedPointer<IZandorDevice> device() { return plugins().device(ScriptFixture::SampleId, true); }

private slots:
    void initTestCase()
    {
        const QString base = m_fixture.appDir() + QStringLiteral("/plugins");
        QVERIFY(
            ScriptFixture::copyTree(QStringLiteral(ZANDOR_TEST_DATA_DIR) + QStringLiteral("/plugins"), base));
        QVERIFY(QFile::copy(ScriptFixture::pluginPath(QStringLiteral("scripthost")),
            base + QStringLiteral("/libscripthost.so")));
        QVERIFY(m_fixture.start());
        m_client = m_fixture.makeClient();
        plugins().setPluginDirectory(base);
        plugins().loadPlugins(true);
        plugins().loadDevice(ScriptFixture::SampleId, true);
        plugins().loadDevice(ProbeId, true);
        QVERIFY(device());
        QVERIFY(plugins().device(ProbeId, true));
    }

    void cleanupTestCase()
    {
        if (m_client)
            plugins().unloadPlugins();
        m_client.reset();
        m_fixture.stop();
    }

    // The palette lists the script's actions by their paths, one of them as a condition.
    void palette()
    {
        QStringList names;
        for (const auto& action : device()->actions()) {
            int nodeType = 0;
            names << QStringLiteral("%1 %2 %3")
                         .arg(action->actionSubType())
                         .arg(action->name(&nodeType))
                         .arg(nodeType);
            QCOMPARE(action->actionType(), int(ScriptFixture::SampleId));
        }
        QCOMPARE(names, (QStringList { "1 Sample/Result 3", "2 Sample/Check 7" }));
        QVERIFY(device()->componentManager());
        QVERIFY(device()->hasConfig());
    }

    // The editor is built from the form with commonui's script widgets in place of the Qt ones.
    void commandEditor()
    {
        auto action = plugins().action(qint64(ScriptFixture::SampleId), 1);
        QVERIFY(action);
        QWidget parent;
        auto node = BaseNode::create(BaseNode::CommandNodeType);
        node->setName(QStringLiteral("n1"));
        QWidget* editor = action->createUI(&parent, node);
        QVERIFY(editor);
        QCOMPARE(editor->parent(), &parent);
        QVERIFY(qobject_cast<QScriptWidget*>(editor));
        QCOMPARE(editor->objectName(), QStringLiteral("Sample: n1"));
        QVERIFY(qobject_cast<QScriptComboBox*>(editor->findChild<QComboBox*>(QStringLiteral("choice"))));
        QVERIFY(qobject_cast<QScriptListWidget*>(editor->findChild<QListWidget*>(QStringLiteral("list"))));
        QVERIFY(
            qobject_cast<QScriptStackedWidget*>(editor->findChild<QStackedWidget*>(QStringLiteral("pages"))));
        auto* tree = editor->findChild<QTreeWidget*>(QStringLiteral("tree"));
        QVERIFY(tree);
        QCOMPARE(QString::fromLatin1(tree->metaObject()->className()), QStringLiteral("QTreeWidget"));

        // A node of the other kind gets no editor.
        QVERIFY(!action->createUI(&parent, BaseNode::create(BaseNode::ConditionalNodeType)));
    }

    void conditionEditor()
    {
        auto action = plugins().action(qint64(ScriptFixture::SampleId), 2);
        QVERIFY(action);
        QWidget parent;
        QWidget* editor = action->createUI(&parent, BaseNode::create(BaseNode::ConditionalNodeType));
        QVERIFY(qobject_cast<QScriptDialog*>(editor));
        QCOMPARE(editor->objectName(), QStringLiteral("SampleDialog"));
    }

    void initActionFillsNewNode()
    {
        auto action = plugins().action(qint64(ScriptFixture::SampleId), 1);
        auto node = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
        action->initAction(node->action(), node->target());
        QCOMPARE(node->action()->sValue1(), QStringLiteral("two"));
    }

    // The configuration form's button sends message 7 with device id 0, which stands for the
    // device itself; the text travels as UTF-8.
    void configSendsMessage()
    {
        QWidget parent;
        QWidget* form = device()->config(&parent);
        QVERIFY(form);
        QSignalSpy out(device().data(), &IZandorDevice::outbound);
        auto* button = form->findChild<QPushButton*>(QStringLiteral("sendButton"));
        QVERIFY(button);
        button->click();
        QCOMPARE(out.count(), 1);
        QCOMPARE(out.first().at(0).toULongLong(), ScriptFixture::SampleId);
        QCOMPARE(out.first().at(1).toULongLong(), quint64(7));
        QCOMPARE(out.first().at(2).toByteArray(), QString::fromUtf8("config says h\xc3\xa9llo").toUtf8());
    }

    // The script's inbound gets text; bytes that are not UTF-8 become replacement characters.
    void inboundText_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("hi") << QStringLiteral("hi");
        QTest::newRow("utf-8") << QByteArray("h\xc3\xa9") << QString::fromUtf8("h\xc3\xa9");
        QTest::newRow("not utf-8") << QByteArray("a\xff") << (QStringLiteral("a") + QChar(0xfffd));
    }

    void inboundText()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, text);
        QSignalSpy out(device().data(), &IZandorDevice::outbound);
        device()->inbound(ScriptFixture::SampleId, 5, message);
        QCOMPARE(out.count(), 1);
        QCOMPARE(out.first().at(1).toULongLong(), quint64(105));
        QCOMPARE(QString::fromUtf8(out.first().at(2).toByteArray()), QStringLiteral("echo ") + text);
    }

    void uuid()
    {
        const QString a = probe(QStringLiteral("zan.generateUUID()"));
        const QString b = probe(QStringLiteral("zan.generateUUID()"));
        QCOMPARE(a.size(), 38);
        QVERIFY(a.startsWith(QLatin1Char('{')) && a.endsWith(QLatin1Char('}')));
        QCOMPARE(a, a.toLower());
        QVERIFY(a != b);
    }

    void files_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("result");
        QTest::newRow("write") << "zan.saveToFile(DIR + '/t.txt', 'h\\u00e9llo \\u2713')"
                               << "true";
        QTest::newRow("read back") << "zan.loadFromFile(DIR + '/t.txt')"
                                   << QString::fromUtf8("h\xc3\xa9llo \xe2\x9c\x93");
        QTest::newRow("shorter write truncates")
            << "zan.saveToFile(DIR + '/t.txt', 'x') + zan.loadFromFile(DIR + '/t.txt')"
            << "truex";
        QTest::newRow("cannot open") << "zan.saveToFile(DIR + '/no/such/dir/t.txt', 'x')"
                                     << "false";
        QTest::newRow("write fails") << "zan.saveToFile('/dev/full', 'x')"
                                     << "false";
        QTest::newRow("missing file") << "'[' + zan.loadFromFile(DIR + '/none.txt') + ']'"
                                      << "[]";
    }

    void files()
    {
        QFETCH(QString, code);
        QFETCH(QString, result);
        static QTemporaryDir dir;
        code.replace(QStringLiteral("DIR"), QLatin1Char('\'') + dir.path() + QLatin1Char('\''));
        QCOMPARE(probe(code), result);
    }

    void warningDialogOk()
    {
        answerDialog([](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            QCOMPARE(box->buttons().size(), 1);
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(probe(QStringLiteral("zan.warningDialog(null, 'title', 'caption')")),
            QString::number(int(QMessageBox::Ok)));
    }

    void inputDialogCombo_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("def");
        QTest::addColumn<QString>("preselected");
        // What the user leaves in the box; empty: cancel.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::newRow("array, last match preselected") << "[\"a\", \"b\", \"a\"]"
                                                       << "a"
                                                       << "a"
                                                       << "b"
                                                       << "b";
        QTest::newRow("object labels give keys") << "{\"k1\": \"One\", \"k2\": \"Two\"}"
                                                 << "k2"
                                                 << "Two"
                                                 << "Two"
                                                 << "k2";
        QTest::newRow("object, typed text") << "{\"k1\": \"One\", \"k2\": \"Two\"}"
                                            << "k2"
                                            << "Two"
                                            << "Three"
                                            << "Three";
        QTest::newRow("cancel") << "[\"a\"]"
                                << "a"
                                << "a"
                                << ""
                                << "";
        QTest::newRow("not JSON") << "["
                                  << ""
                                  << ""
                                  << "free"
                                  << "free";
    }

    void inputDialogCombo()
    {
        QFETCH(QString, json);
        QFETCH(QString, def);
        QFETCH(QString, preselected);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QString seen;
        answerDialog([&seen, typed](QWidget* modal) {
            auto* dialog = qobject_cast<QInputDialog*>(modal);
            QVERIFY(dialog);
            seen = dialog->textValue();
            if (typed.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setTextValue(typed);
            dialog->accept();
        });
        QString escaped = json;
        escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        const QString code
            = QStringLiteral("zan.inputDialogCombo(null, 't', 'l', \"%1\", '%2')").arg(escaped, def);
        QCOMPARE(probe(code), result);
        QCOMPARE(seen, preselected);
    }

    void formThatDoesNotExist()
    {
        QCOMPARE(probe(QStringLiteral("zan.ui('probe/none.ui', null)")), QStringLiteral("null"));
    }

    // The script's flags decide what the device-manager window offers.
    void managerFlags()
    {
        IZandorComponentManager* manager = device()->componentManager();
        QVERIFY(manager);
        Component component;
        QCOMPARE(int(manager->flags(&component)),
            int(IZandorComponentManager::EditComponent | IZandorComponentManager::EditDevice
                | IZandorComponentManager::AddDevice));
        component.setObjectName(QStringLiteral("no flags"));
        QCOMPARE(int(manager->flags(&component)), 6);
        QVERIFY(manager->deviceCollection());
    }

    // Saving an existing device sends a copy with copies of its controls; the script's objects stay.
    void managerSavesExisting()
    {
        IZandorComponentManager* manager = device()->componentManager();
        Device existing;
        existing.setId(5);
        existing.setName(QStringLiteral("old"));
        new Control(&existing);
        new Control(&existing);
        QWidget parent;
        QWidget* editor = manager->editDevice(&existing, &parent);
        QVERIFY(editor);
        QVERIFY(!parent.layout());
        QSignalSpy changed(manager, &IZandorComponentManager::deviceChanged);
        editor->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
        QCOMPARE(changed.count(), 1);
        const auto copy = changed.first().at(0).value<DevicePtr>();
        QVERIFY(copy && copy.data() != &existing);
        QCOMPARE(copy->id(), quint64(5));
        QCOMPARE(copy->name(), QStringLiteral("edited device"));
        QCOMPARE(copy->controls().size(), 2);
        QCOMPARE(changed.first().at(1).toString(), QStringLiteral("sample script"));

        Component component;
        component.setId(3);
        QWidget componentParent;
        QWidget* componentEditor = manager->editComponent(&component, &componentParent);
        QVERIFY(componentEditor);
        QSignalSpy componentChanged(manager, &IZandorComponentManager::componentChanged);
        componentEditor->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
        QCOMPARE(componentChanged.count(), 1);
        QCOMPARE(
            componentChanged.first().at(0).value<ComponentPtr>()->name(), QStringLiteral("edited component"));
    }

    // A new device made by the script travels as a creation, with its control; the form sits in
    // a horizontal layout of the host's page.
    void managerNewDevice()
    {
        IZandorComponentManager* manager = device()->componentManager();
        Component component;
        component.setId(3);
        QWidget parent;
        QWidget* form = manager->newDevice(&component, &parent);
        QVERIFY(form);
        QVERIFY(qobject_cast<QHBoxLayout*>(parent.layout()));
        QCOMPARE(parent.layout()->indexOf(form), 0);
        QSignalSpy created(manager, &IZandorComponentManager::createDevice);
        form->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
        QCOMPARE(created.count(), 1);
        const auto copy = created.first().at(0).value<DevicePtr>();
        QCOMPARE(copy->name(), QStringLiteral("new device"));
        QCOMPARE(copy->componentId(), quint64(3));
        QCOMPARE(copy->controls().size(), 1);
        QCOMPARE(copy->controls().first()->name(), QStringLiteral("new control"));
    }

    void managerMissingFunction()
    {
        IZandorComponentManager* manager = device()->componentManager();
        Control control;
        QWidget parent;
        QVERIFY(!manager->editControl(&control, &parent));
        QVERIFY(!manager->newControl(nullptr, &parent));
        QVERIFY(!parent.layout());
    }

    // Requests through the zan HTTP slots, byte for byte at a loopback server; the callback gets
    // the outcome and the body.
    void http_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("requestStart");
        QTest::addColumn<QString>("answer");
        QTest::newRow("XP2 with a query")
            << "zan.httpGet('XP2', 'a=1', cb)" << 200
            << QByteArray("GET /irdb/manufacturers.php?a=1 HTTP/1.1\r\n") << "true|fine";
        QTest::newRow("plain URL, its query replaced")
            << "zan.httpGet('http://' + HOST + '/x?old=1', 'b=2', cb)" << 200
            << QByteArray("GET /x?b=2 HTTP/1.1\r\n") << "true|fine";
        QTest::newRow("404 gives false and its body")
            << "zan.httpGet('http://' + HOST + '/missing', '', cb)" << 404
            << QByteArray("GET /missing HTTP/1.1\r\n") << "false|fine";
        QTest::newRow("XP9 is a URL of its own")
            << "zan.httpGet('XP9', '', cb)" << 200 << QByteArray() << "false|";
    }

    void http()
    {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QByteArray, requestStart);
        QFETCH(QString, answer);
        ZandorTest::HttpPeer peer;
        QVERIFY(peer.start());
        peer.setDefaultAnswer(peerAnswer(status, status == 200 ? "OK" : "Not Found"));
        QVERIFY(m_client->settings->setIrCodeDatabaseHost(hostPort(peer)));
        auto probeDevice = plugins().device(ProbeId, true);
        QSignalSpy out(probeDevice.data(), &IZandorDevice::outbound);
        call.replace(QStringLiteral("HOST"), QLatin1Char('\'') + hostPort(peer) + QLatin1Char('\''));
        probeDevice->inbound(ProbeId, 1,
            QStringLiteral("var d = this.device; var cb = function (ok, body) { d.sendOutbound(0, 2, ok + "
                           "'|' + body); }; ")
                .append(call)
                .toUtf8());
        QTRY_COMPARE(out.count(), 2);
        QCOMPARE(out.at(0).at(2).toByteArray(), QByteArray("true"));
        QCOMPARE(QString::fromUtf8(out.at(1).at(2).toByteArray()), answer);
        if (requestStart.isEmpty()) {
            QVERIFY(peer.requests().isEmpty());
        } else {
            QCOMPARE(peer.requests().size(), 1);
            QVERIFY2(peer.requests().first().raw.startsWith(requestStart),
                peer.requests().first().raw.constData());
        }
        QVERIFY(m_client->settings->setIrCodeDatabaseHost(QString()));
    }

    // A POST body percent-encodes a space and a non-ASCII letter (as its UTF-8 bytes).
    void httpPostBody()
    {
        ZandorTest::HttpPeer peer;
        QVERIFY(peer.start());
        peer.setDefaultAnswer(peerAnswer(200, "OK"));
        auto probeDevice = plugins().device(ProbeId, true);
        QSignalSpy out(probeDevice.data(), &IZandorDevice::outbound);
        probeDevice->inbound(ProbeId, 1,
            QStringLiteral(
                "var d = this.device; zan.httpPost('http://%1/post?q=1', 'name=a b&city=M\\u00fcnchen', "
                "'application/x-www-form-urlencoded', function (ok, body) { d.sendOutbound(0, 2, ok + '|' + "
                "body); })")
                .arg(hostPort(peer))
                .toUtf8());
        QTRY_COMPARE(out.count(), 2);
        QCOMPARE(out.at(1).at(2).toByteArray(), QByteArray("true|fine"));
        QCOMPARE(peer.requests().size(), 1);
        const QByteArray request = peer.requests().first().raw;
        QVERIFY2(request.startsWith("POST /post?q=1 HTTP/1.1\r\n"), request.constData());
        QVERIFY2(
            request.contains("Content-Type: application/x-www-form-urlencoded\r\n"), request.constData());
        QVERIFY2(request.endsWith("\r\n\r\nname=a%20b&city=M%C3%BCnchen"), request.constData());
    }

    // Without the setting an alias has nowhere to go: the callback gets false.
    void aliasWithoutHost()
    {
        auto probeDevice = plugins().device(ProbeId, true);
        QSignalSpy out(probeDevice.data(), &IZandorDevice::outbound);
        probeDevice->inbound(ProbeId, 1,
            QByteArray(
                "var d = this.device; zan.httpGet('XP1', '', function (ok, body) { d.sendOutbound(0, 2, "
                "String(ok)); })"));
        QTRY_COMPARE(out.count(), 2);
        QCOMPARE(out.at(1).at(2).toByteArray(), QByteArray("false"));
    }

    // Over the real connection: the configuration form's message reaches the back-end module's
    // inbound with the device's own id, and the module's reply reaches the front-end script.
    void messageRoundTrip()
    {
        Engine* engine = m_fixture.backend().engine();
        QVERIFY(engine->pluginManager()->enableDevice(ScriptFixture::SampleId, true));
        QVERIFY(m_fixture.connectClient(*m_client));
        QSignalSpy out(device().data(), &IZandorDevice::outbound);
        QWidget parent;
        QWidget* form = device()->config(&parent);
        QVERIFY(form);
        form->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
        // The reply comes back as message 8, which the front-end script echoes as 108; the back end
        // answers only message 7, so that is the end of it.
        QTRY_COMPARE(out.count(), 2);
        QTRY_VERIFY(engine->getLua(QStringLiteral("test")) && luaListSize(engine, "sampleInbound") == 2);
        QCOMPARE(out.count(), 2);
        QCOMPARE(out.at(1).at(1).toULongLong(), quint64(108));
        QCOMPARE(QString::fromUtf8(out.at(1).at(2).toByteArray()),
            QString::fromUtf8("echo reply: config says h\xc3\xa9llo"));
        auto lua = engine->getLua(QStringLiteral("test"));
        QVERIFY(lua);
        lua_State* L = lua->state();
        lua_getglobal(L, "sampleInbound");
        lua_rawgeti(L, -1, 1);
        QCOMPARE(luaP_toString(L, -1), QString::fromUtf8("config says h\xc3\xa9llo"));
        lua_pop(L, 2);
    }

    // A value sent from a connected front end reaches the control's Lua onRequestValueChanged in
    // the back end, whose script sets it (needs the connection that messageRoundTrip made).
    void valueFromFrontEnd()
    {
        Engine* engine = m_fixture.backend().engine();
        QList<quint64> ids;
        for (const auto& component : engine->deviceManager()->storage()->components())
            for (Device* d : component->findDevices(QString()))
                for (Control* control : d->controls())
                    if (control->internalId() == QLatin1String("k1"))
                        ids << control->id();
        QCOMPARE(ids.size(), 1);
        auto* core = static_cast<IZandor6Private*>(
            m_client->core->queryInterface(IZandor6Private::interfaceId, nullptr));
        QVERIFY(core);
        auto request = core->deviceManagerCommands()->changeControlValue(
            ids.first(), QStringLiteral("17"), QStringLiteral("front end"));
        QVERIFY(request && request->execute());
        core->deref();
        QString value;
        QTRY_VERIFY(engine->deviceManager()->storage()->getControlValue(ids.first(), value) && value == "17");
    }

    // Each of the four log slots reaches the back end's log with its level (needs the connection
    // that messageRoundTrip made).
    void logLevels()
    {
        Engine* engine = m_fixture.backend().engine();
        QSignalSpy logged(engine, &Engine::logSent);
        QCOMPARE(probe(QStringLiteral("zan.message('probe', 'm0'); zan.warning('probe', 'm1'); "
                                      "zan.error('probe', 'm2'); zan.critical('probe', 'm3'); 'ok'")),
            QStringLiteral("ok"));
        QTRY_COMPARE(logged.count(), 4);
        for (int level = 0; level < 4; ++level) {
            QCOMPARE(logged.at(level).at(0).toInt(), level);
            QCOMPARE(logged.at(level).at(1).toString(), QStringLiteral("probe"));
            QCOMPARE(logged.at(level).at(2).toString(), QStringLiteral("m%1").arg(level));
        }
    }

    // A reply still pending when its device goes is dropped with the engine: nothing is called.
    void pendingReplyOnDestroy()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QPluginLoader loader(ScriptFixture::pluginPath(QStringLiteral("scripthost")));
        auto* plugin = qobject_cast<IZandorPlugin6*>(loader.instance());
        QVERIFY(plugin);
        auto made = plugin->devices(m_client->core.get());
        QSharedPointer<IZandorDevice> probeDevice;
        for (const auto& device : made)
            if (device->id() == ProbeId)
                probeDevice = device;
        made.clear();
        QVERIFY(probeDevice && probeDevice->init(m_client->core.get()));
        QSignalSpy out(probeDevice.data(), &IZandorDevice::outbound);
        QSignalSpy connected(&silent, &QTcpServer::newConnection);
        probeDevice->inbound(ProbeId, 1,
            QStringLiteral("var d = this.device; zan.httpGet('http://127.0.0.1:%1/', '', function () { "
                           "d.sendOutbound(0, 2, 'called'); })")
                .arg(silent.serverPort())
                .toUtf8());
        QVERIFY(connected.wait(5000));
        QCOMPARE(out.count(), 1);
        QPointer<QObject> gone(probeDevice.data());
        probeDevice.clear();
        QVERIFY(!gone);
        QTcpSocket* socket = silent.nextPendingConnection();
        QVERIFY(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        socket->flush();
        socket->close();
        delete socket;
    }

    // The tests run without the debugger; without the switch it is attached and shows itself.
    void debuggerSwitch()
    {
        QVERIFY(!device()->findChild<QScriptEngineDebugger*>());
        const QByteArray saved = qgetenv("ZANDOR6_NO_SCRIPT_DEBUGGER");
        qunsetenv("ZANDOR6_NO_SCRIPT_DEBUGGER");
        QPluginLoader loader(ScriptFixture::pluginPath(QStringLiteral("scripthost")));
        auto* plugin = qobject_cast<IZandorPlugin6*>(loader.instance());
        QVERIFY(plugin);
        const auto made = plugin->devices(m_client->core.get());
        qputenv("ZANDOR6_NO_SCRIPT_DEBUGGER", saved);
        QCOMPARE(made.size(), 2);
        auto* debugger = made.first()->findChild<QScriptEngineDebugger*>();
        QVERIFY(debugger);
        QVERIFY(debugger->autoShowStandardWindow());
    }
};

QTEST_MAIN(TstFrontEndScriptDevice)
#include "tst_frontendscriptdevice.moc"
