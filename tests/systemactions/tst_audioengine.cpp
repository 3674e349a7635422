// The system-actions plug-in in a real back end and a real front end joined over loopback, on a
// private sound server with two null sinks: the device list the front end gets, set-volume
// commands run by the engine and checked with pactl, and the audio events.

#include "frontendfixture.h"
#include "pulsefixture.h"

#include "enginefixture.h"
#include "script/ilua.h"
#include "script/luafunctions.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/engine.h"
#include "shared/pluginmanager.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

using namespace Nortavex;

namespace
{
QString pluginFile()
{
    return QStringLiteral(ZANDOR_PLUGIN_DIR "/libsystemactions.so");
}

struct Raised {
    QString event;
    QStringList payloads;
};
} // namespace

class TstAudioEngine : public QObject
{
    Q_OBJECT

    ZandorTest::PulseFixture m_pulse;
    FrontEndFixture m_fixture;
    std::unique_ptr<FrontEndFixture::Client> m_client;
    QList<Raised> m_events;
    quint64 m_nextNode = 10;

    Engine& engine() { return *m_fixture.backend().engine(); }
    QSharedPointer<IZandorDevice> backDevice() { return engine().pluginManager()->device(2, true); }
    QSharedPointer<IZandorDevice> frontDevice() { return m_client->core->pluginManager().device(2, true); }

    // The devices the front end's set-volume editor offers, as "id:name:channels".
    QStringList frontList()
    {
        auto device = frontDevice();
        if (!device || device->actions().isEmpty())
            return {};
        auto node = EngineFixture::addCommand(EngineFixture::makeFile(), 2, 30, 1);
        QWidget parent;
        QWidget* editor = device->actions().first()->createUI(&parent, node);
        auto* tree = editor ? editor->findChild<QTreeView*>(QStringLiteral("devices")) : nullptr;
        if (!tree)
            return { QStringLiteral("no editor") };
        QAbstractItemModel* model = tree->model();
        QStringList items;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            items << QStringLiteral("%1:%2:%3")
                         .arg(index.data(Qt::UserRole).toString(), index.data().toString())
                         .arg(model->rowCount(index) - 2);
        }
        return items;
    }

    // Percent of each channel of a sink, as pactl reports them.
    QString levels(const QString& sink)
    {
        const QString out = m_pulse.pactl({ QStringLiteral("get-sink-volume"), sink });
        QStringList percents;
        auto it
            = QRegularExpression(QStringLiteral("(\\d+)%")).globalMatch(out.section(QLatin1Char('\n'), 0, 0));
        while (it.hasNext())
            percents << it.next().captured(1);
        return percents.join(QLatin1Char(','));
    }

    QString muted(const QString& sink)
    {
        return m_pulse.pactl({ QStringLiteral("get-sink-mute"), sink }).section(QStringLiteral(": "), 1);
    }

    int count(const QString& event)
    {
        int n = 0;
        for (const Raised& r : qAsConst(m_events))
            n += r.event == event;
        return n;
    }

    bool waitFor(const QString& event, const QStringList& payloads)
    {
        return QTest::qWaitFor(
            [&]() {
                for (const Raised& r : qAsConst(m_events))
                    if (r.event == event && r.payloads == payloads)
                        return true;
                return false;
            },
            10000);
    }

    CommandNodePtr command(
        const QString& operation, const QString& amount, const QString& device, const QString& control)
    {
        auto file = EngineFixture::makeFile();
        auto node = EngineFixture::addCommand(file, ++m_nextNode, 30, 1);
        node->action()->setiValue1(operation);
        node->action()->setiValue2(amount);
        node->action()->setsValue1(device);
        node->action()->setsValue2(control);
        return engine().tree().addFile(file) ? node : CommandNodePtr();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_pulse.start(&error), qPrintable(error));
        QVERIFY(m_fixture.start(
            { pluginFile(), QStringLiteral(ZANDOR_PLUGIN_DIR "/libzandoractions.so") }, true, { 2, 4 }));
        QVERIFY(backDevice());
        connect(
            &engine(), &Engine::eventSent, this, [this](int device, QString text, int, QStringList payloads) {
                if (device == 2)
                    m_events << Raised { text, payloads };
            });
        m_client = m_fixture.makeClient();
        QVERIFY(m_fixture.connectClient(*m_client));
        PluginManager& plugins = m_client->core->pluginManager();
        plugins.setPluginDirectory(m_fixture.appDir() + QStringLiteral("/plugins"));
        plugins.loadPlugins(true);
        QVERIFY(plugins.enableDevice(2, true));
        QVERIFY(frontDevice());
        // Both sides hold the set-volume action under its own pair, then the simple OS actions.
        for (PluginManager* side : { engine().pluginManager(), &plugins }) {
            QList<int> subTypes;
            for (const auto& action : side->device(2, true)->actions()) {
                QCOMPARE(action->actionType(), subTypes.isEmpty() ? 30 : 2);
                subTypes << action->actionSubType();
            }
            QCOMPARE(subTypes, QList<int>({ 1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 20, 21 }));
            QVERIFY(side->action(30, 1));
        }
    }

    void cleanupTestCase()
    {
        if (m_client)
            m_client->core->pluginManager().unloadPlugins();
        m_client.reset();
        m_fixture.stop();
    }

    // The front end asked once at its init; the answer lists both sinks (their monitors are no
    // recording devices), byte for byte.
    void deviceList()
    {
        QTRY_COMPARE(frontList(), QStringList({ "alpha:Alpha:2", "beta:Beta:2" }));
        QSignalSpy sent(backDevice().data(), &IZandorDevice::outbound);
        backDevice()->inbound(2, 1, QByteArray());
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(1).toULongLong(), quint64(1));
        const QByteArray golden
            = QByteArray::fromHex("00000002"
                                  "0000000a0061006c007000680061"
                                  "0000000a0041006c007000680061"
                                  "00000002"
                                  "01"
                                  "0000000800620065007400610000000800420065007400610000000201");
        QCOMPARE(sent.at(0).at(2).toByteArray().toHex(), golden.toHex());
        // Other message ids are not answered.
        backDevice()->inbound(2, 7, QByteArray());
        QCOMPARE(sent.count(), 1);
    }

    // A new sink pushes a fresh list; taken away and loaded again it comes back with its id.
    void arrivalsAndRemovals()
    {
        const QString module = m_pulse.pactl({ QStringLiteral("load-module"),
            QStringLiteral("module-null-sink"), QStringLiteral("sink_name=gamma"),
            QStringLiteral("sink_properties=device.description=Gamma") });
        QVERIFY(!module.isEmpty());
        QTRY_COMPARE(frontList().size(), 3);
        QCOMPARE(frontList().last(), QStringLiteral("gamma:Gamma:2"));
        m_pulse.pactl({ QStringLiteral("unload-module"), module });
        QTRY_COMPARE(frontList().size(), 2);
        const QString again = m_pulse.pactl({ QStringLiteral("load-module"),
            QStringLiteral("module-null-sink"), QStringLiteral("sink_name=gamma"),
            QStringLiteral("sink_properties=device.description=Gamma") });
        QTRY_COMPARE(frontList().size(), 3);
        QCOMPARE(frontList().last(), QStringLiteral("gamma:Gamma:2"));
        m_pulse.pactl({ QStringLiteral("unload-module"), again });
        QTRY_COMPARE(frontList().size(), 2);
    }

    void setVolume_data()
    {
        QTest::addColumn<QStringList>("setup"); // pactl commands, ';' between arguments
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QString>("check"); // levels, mute or default
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("log");

        QTest::newRow("set 57 reads 57") << QStringList { "set-sink-volume;alpha;100%" } << "6"
                                         << "57"
                                         << "alpha"
                                         << "MASTER" << 1 << "levels"
                                         << "57,57"
                                         << "";
        QTest::newRow("raise past the top") << QStringList { "set-sink-volume;alpha;95%" } << "1"
                                            << "10"
                                            << "alpha"
                                            << "MASTER" << 1 << "levels"
                                            << "100,100"
                                            << "";
        QTest::newRow("lower past the bottom") << QStringList { "set-sink-volume;alpha;5%" } << "2"
                                               << "10"
                                               << "alpha"
                                               << "MASTER" << 1 << "levels"
                                               << "0,0"
                                               << "";
        QTest::newRow("second channel") << QStringList { "set-sink-volume;alpha;50%" } << "6"
                                        << "30"
                                        << "alpha"
                                        << "CHANNEL_1" << 1 << "levels"
                                        << "50,30"
                                        << "";
        QTest::newRow("lower-case prefix") << QStringList { "set-sink-volume;alpha;50%" } << "6"
                                           << "30"
                                           << "alpha"
                                           << "channel_1" << 1 << "levels"
                                           << "50,50"
                                           << "Failed";
        QTest::newRow("level on the mute control") << QStringList { "set-sink-volume;alpha;50%" } << "6"
                                                   << "30"
                                                   << "alpha"
                                                   << "MUTE" << 1 << "levels"
                                                   << "50,50"
                                                   << "Failed";
        QTest::newRow("mute") << QStringList { "set-sink-mute;alpha;0" } << "3"
                              << "10"
                              << "alpha"
                              << "" << 1 << "mute"
                              << "yes"
                              << "";
        QTest::newRow("unmute") << QStringList { "set-sink-mute;alpha;1" } << "4"
                                << "10"
                                << "alpha"
                                << "MUTE" << 1 << "mute"
                                << "no"
                                << "";
        QTest::newRow("toggle once") << QStringList { "set-sink-mute;alpha;0" } << "5"
                                     << "10"
                                     << "alpha"
                                     << "MUTE" << 1 << "mute"
                                     << "yes"
                                     << "";
        QTest::newRow("toggle twice") << QStringList { "set-sink-mute;alpha;0" } << "5"
                                      << "10"
                                      << "alpha"
                                      << "MUTE" << 2 << "mute"
                                      << "no"
                                      << "";
        QTest::newRow("default") << QStringList { "set-default-sink;alpha" } << "7"
                                 << "10"
                                 << "beta"
                                 << "" << 1 << "default"
                                 << "beta"
                                 << "";
        QTest::newRow("multimedia default") << QStringList { "set-default-sink;beta" } << "9"
                                            << "10"
                                            << "alpha"
                                            << "" << 1 << "default"
                                            << "alpha"
                                            << "";
        QTest::newRow("no operation") << QStringList { "set-sink-volume;alpha;50%" } << ""
                                      << "10"
                                      << "alpha"
                                      << "MASTER" << 1 << "levels"
                                      << "50,50"
                                      << "Failed";
        QTest::newRow("unknown device") << QStringList { "set-sink-volume;alpha;50%" } << "6"
                                        << "10"
                                        << "nope"
                                        << "MASTER" << 1 << "levels"
                                        << "50,50"
                                        << "Could not find audio device";
    }

    void setVolume()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, operation);
        QFETCH(QString, amount);
        QFETCH(QString, device);
        QFETCH(QString, control);
        QFETCH(int, runs);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        QFETCH(QString, log);
        for (const QString& step : setup) {
            int rc = -1;
            m_pulse.pactl(step.split(QLatin1Char(';')), &rc);
            QCOMPARE(rc, 0);
        }
        auto node = command(operation, amount, device, control);
        QVERIFY(node);
        QSignalSpy logs(&engine(), &Engine::logSent);
        for (int i = 0; i < runs; ++i) {
            bool found = false;
            QCOMPARE(engine().triggerNode(node->fileId(), node->id(), &found), 2);
            QVERIFY(found);
        }
        if (check == QLatin1String("levels"))
            QCOMPARE(levels(QStringLiteral("alpha")), expected);
        else if (check == QLatin1String("mute"))
            QCOMPARE(muted(QStringLiteral("alpha")), expected);
        else
            QCOMPARE(m_pulse.pactl({ QStringLiteral("get-default-sink") }), expected);
        QStringList messages;
        for (const auto& entry : logs)
            if (entry.at(1).toString() == QLatin1String("SetVolumeAction")) {
                QCOMPARE(entry.at(0).toInt(), 1);
                messages << entry.at(2).toString();
            }
        QCOMPARE(messages, log.isEmpty() ? QStringList() : QStringList(log));
    }

    // A script action of the engine makes a watcher; a new file in the folder reaches its callback.
    void folderWatcherFromScript()
    {
        QTemporaryDir folder;
        auto file = EngineFixture::makeFile();
        auto script = EngineFixture::addCommand(file, ++m_nextNode, 4, 34);
        script->action()->setsValue1(
            QStringLiteral("watcher = os.newFileSystemWatcher() watcher:add('%1') "
                           "watcher:callback(function(kind, path) seen = kind .. ' ' .. "
                           "path end)")
                .arg(folder.path()));
        QVERIFY(engine().tree().addFile(file));
        bool found = false;
        engine().triggerNode(file->fileId(), script->id(), &found);
        QVERIFY(found);
        QFile created(folder.filePath(QStringLiteral("new.txt")));
        QVERIFY(created.open(QIODevice::WriteOnly));
        created.close();
        auto seen = [this]() {
            auto lua = engine().getLua(QStringLiteral("test"));
            lua_getglobal(lua->state(), "seen");
            const QString text = luaP_toString(lua->state(), -1);
            lua_settop(lua->state(), 0);
            return text;
        };
        QTRY_COMPARE(seen(), QStringLiteral("directoryChanged ") + folder.path());
    }

    // Changes made with pactl raise each event once, also after the device was switched off and
    // on again (the mixer is made once).
    void audioEvents_data()
    {
        QTest::addColumn<bool>("reinit");
        QTest::newRow("first init") << false;
        QTest::newRow("after deinit and init") << true;
    }

    void audioEvents()
    {
        QFETCH(bool, reinit);
        if (reinit) {
            QVERIFY(engine().pluginManager()->enableDevice(2, false));
            QVERIFY(engine().pluginManager()->enableDevice(2, true));
        }
        m_pulse.pactl({ QStringLiteral("set-sink-mute"), QStringLiteral("alpha"), QStringLiteral("0") });
        m_pulse.pactl({ QStringLiteral("set-sink-volume"), QStringLiteral("alpha"), QStringLiteral("20%") });
        m_pulse.pactl({ QStringLiteral("set-default-sink"), QStringLiteral("alpha") });
        // Whatever the setup raised is over once its last change arrived.
        m_pulse.pactl({ QStringLiteral("set-sink-volume"), QStringLiteral("beta"), QStringLiteral("21%") });
        QVERIFY(waitFor(QStringLiteral("MasterLevelChanged - beta"), { "beta", "21" }));
        m_events.clear();

        m_pulse.pactl({ QStringLiteral("set-sink-volume"), QStringLiteral("alpha"), QStringLiteral("35%") });
        QVERIFY(waitFor(QStringLiteral("MasterLevelChanged - alpha"), { "alpha", "35" }));
        m_pulse.pactl({ QStringLiteral("set-sink-mute"), QStringLiteral("alpha"), QStringLiteral("1") });
        QVERIFY(waitFor(QStringLiteral("MasterMuteChanged - alpha"), { "alpha", "1" }));
        m_pulse.pactl({ QStringLiteral("set-sink-mute"), QStringLiteral("alpha"), QStringLiteral("0") });
        QVERIFY(waitFor(QStringLiteral("MasterMuteChanged - alpha"), { "alpha", "0" }));
        m_pulse.pactl({ QStringLiteral("set-default-sink"), QStringLiteral("beta") });
        QVERIFY(waitFor(QStringLiteral("DefaultAudioDeviceChanged - beta"), { "beta" }));
        // A last change that is waited for: anything raised twice has arrived by then.
        m_pulse.pactl({ QStringLiteral("set-sink-volume"), QStringLiteral("beta"), QStringLiteral("22%") });
        QVERIFY(waitFor(QStringLiteral("MasterLevelChanged - beta"), { "beta", "22" }));

        QCOMPARE(count(QStringLiteral("MasterLevelChanged - alpha")), 1);
        QCOMPARE(count(QStringLiteral("MasterMuteChanged - alpha")), 2);
        QCOMPARE(count(QStringLiteral("DefaultAudioDeviceChanged - beta")), 1);
        QCOMPARE(count(QStringLiteral("MasterLevelChanged - beta")), 1);
    }
};

QTEST_MAIN(TstAudioEngine)
#include "tst_audioengine.moc"
