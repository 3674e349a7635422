// The OS device in both halves of the test host: its actions, the device-list request, event
// matching, commands forwarded to a user session, and programs run by Execute with the node
// their exit code picks.

#include "pluginengine.h"
#include "pulsefixture.h"
#include "testhost.h"

#include "enginefixture.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "shared/metatypes.h"
#include "shared/streamhelpers.h"
#include "shared/target.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

#include <QAbstractItemView>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{
QString pluginFile()
{
    return QStringLiteral(ZANDOR_PLUGIN_DIR "/libsystemactions.so");
}

using PluginEngine::actionList;

// A program that writes its arguments, one per line in brackets, and its folder to args.txt
// beside itself, then ends with $EXECUTE_EXIT, or kills itself when that is "crash".
const char script[]
    = "#!/bin/sh\n"
      "out=\"$(dirname \"$0\")/args.txt\"\n"
      ": > \"$out\"\n"
      "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n"
      "printf 'pwd %s\\n' \"$(pwd)\" >> \"$out\"\n"
      "echo \"$(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\" > \"$(dirname \"$0\")/streams.txt\"\n"
      "[ \"$EXECUTE_EXIT\" = crash ] && kill -SEGV $$\n"
      "exit $EXECUTE_EXIT\n";
} // namespace

class TstOsActions : public QObject
{
    Q_OBJECT

    ZandorTest::PulseFixture m_pulse;
    QTemporaryDir m_dir;

    QString scriptPath() const { return m_dir.filePath(QStringLiteral("bin/record.sh")); }
    QStringList recorded() const
    {
        QFile file(m_dir.filePath(QStringLiteral("bin/args.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return { QStringLiteral("no output") };
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        // Nothing here may reach the machine's own logind or udisks2.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
        registerMetaTypes();
        qRegisterMetaType<QSharedPointer<Nortavex::Event>>("QSharedPointer<Nortavex::Event>");
        QString error;
        QVERIFY2(m_pulse.start(&error), qPrintable(error));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("bin")));
        QFile file(scriptPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void devicesAndActions_data()
    {
        QTest::addColumn<bool>("backEnd");
        QTest::newRow("back end") << true;
        QTest::newRow("front end") << false;
    }

    void devicesAndActions()
    {
        QFETCH(bool, backEnd);
        ZandorTest::TestHost host;
        QString error;
        QVERIFY2(host.loadPlugin(pluginFile(), &error), qPrintable(error));
        ZandorTest::HostBase* side = backEnd ? static_cast<ZandorTest::HostBase*>(host.backEnd())
                                             : static_cast<ZandorTest::HostBase*>(host.frontEnd());
        auto device = side->device(2);
        QVERIFY(device);
        QCOMPARE(device->name(), QStringLiteral("OS Actions"));
        QCOMPARE(device->description(), QStringLiteral("Operating System Manipulation Actions"));
        QVERIFY(!device->hasConfig());
        QCOMPARE(actionList(device),
            QStringLiteral("30.1:3:Volume Controls/Set Volume|2.6:3:Monitor/Off|2.7:3:Monitor/On|"
                           "2.8:3:Monitor/ScreenSaver|2.9:3:System/Play Wav|2.10:3:System/ShutDown|"
                           "2.11:3:System/PowerOff|2.12:3:System/LogOff|2.13:3:System/Reboot|"
                           "2.14:3:System/Execute|2.20:3:System/Eject Media|2.21:3:System/Load Media"));
        // The host finds the set-volume action by its own pair, not by the device id.
        QVERIFY(side->action(30, 1));
        QVERIFY(!side->action(2, 1));

        QVERIFY(side->deinitDevice(2));
        QVERIFY(device->actions().isEmpty());
        QVERIFY(side->initDevice(2));
        QCOMPARE(device->actions().size(), 12);
    }

    void matchEvent_data()
    {
        QTest::addColumn<quint64>("deviceId");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("match");
        QTest::newRow("other device, equal texts") << quint64(5) << "x"
                                                   << "x" << true;
        QTest::newRow("own device, different texts") << quint64(2) << "x"
                                                     << "X" << false;
    }

    void matchEvent()
    {
        QFETCH(quint64, deviceId);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, match);
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(pluginFile()));
        QCOMPARE(host.backEnd()->device(2)->matchEvent(deviceId, a, b), match);
    }

    // A front end asks once, with an empty payload; the back end's answer lists both sinks. A
    // message of another id changes nothing.
    void deviceListRequest()
    {
        ZandorTest::TestHost host;
        QSignalSpy relayed(&host, &ZandorTest::TestHost::relayed);
        QVERIFY(host.loadPlugin(pluginFile()));
        // The back end's first enumeration sends a list per arrival, each with the devices so
        // far; the front end's request gets one more.
        QTRY_COMPARE(relayed.size(), 4);
        QList<qint32> counts;
        int requests = 0;
        for (const auto& message : relayed) {
            QCOMPARE(message.at(1).toULongLong(), quint64(2));
            QCOMPARE(message.at(2).toULongLong(), quint64(1));
            if (message.at(0).toBool()) {
                ++requests;
                QCOMPARE(message.at(3).toByteArray(), QByteArray());
                continue;
            }
            QByteArray answer = message.at(3).toByteArray();
            auto stream = makeStream(answer, QIODevice::ReadOnly);
            qint32 count = 0;
            *stream >> count;
            counts << count;
        }
        QCOMPARE(requests, 1);
        QCOMPARE(counts, QList<qint32>({ 1, 2, 2 }));

        auto setVolume = host.frontEnd()->action(30, 1);
        auto node = addCommand(makeFile(), 3, 30, 1);
        QWidget parent;
        auto* tree
            = setVolume->createUI(&parent, node)->findChild<QAbstractItemView*>(QStringLiteral("devices"));
        QCOMPARE(tree->model()->rowCount(), 2);
        QByteArray other;
        auto out = makeStream(other, QIODevice::WriteOnly);
        *out << qint32(1) << QStringLiteral("x") << QStringLiteral("X") << qint32(1) << true;
        out.reset();
        host.frontEnd()->device(2)->inbound(2, 5, other);
        tree = setVolume->createUI(&parent, node)->findChild<QAbstractItemView*>(QStringLiteral("devices"));
        QCOMPARE(tree->model()->rowCount(), 2);
        // A truncated list is dropped whole.
        host.frontEnd()->device(2)->inbound(2, 1, other.left(other.size() - 3));
        tree = setVolume->createUI(&parent, node)->findChild<QAbstractItemView*>(QStringLiteral("devices"));
        QCOMPARE(tree->model()->rowCount(), 2);
    }

    // With a session named, the back end runs nothing and forwards the command once; sound and
    // program commands carry their expanded settings.
    void forwardToSession_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("payloadHex");
        for (int subType : { 6, 7, 8, 10, 11, 12, 13, 20, 21 })
            QTest::addRow("sub-type %d", subType) << subType << QString();
        QTest::newRow("play wav") << 9 << QString::fromLatin1(QByteArray("/tmp/3.wav").toHex());
        QTest::newRow("execute") << 14
                                 << "00000012002f00620069006e002f006500630068006f" // "/bin/echo"
                                    "00000006006100200033"; // "a 3"
    }

    void forwardToSession()
    {
        QFETCH(int, subType);
        QFETCH(QString, payloadHex);
        ZandorTest::TestHost host;
        host.addFrontEnd(QStringLiteral("elsewhere|someone"));
        QVERIFY(host.loadPlugin(pluginFile()));
        auto file = makeFile();
        auto node = addCommand(file, 2, 2, subType);
        node->target()->setSession(QStringLiteral("elsewhere|someone"));
        node->action()->setsValue1(
            subType == 9 ? QStringLiteral("/tmp/{{1+2}}.wav") : QStringLiteral("/bin/echo"));
        node->action()->setsValue2(QStringLiteral("a {{1+2}}"));
        QVERIFY(host.addFile(file));
        QSignalSpy sent(host.backEnd(), &ZandorTest::BackEndHost::frontEndTriggerSent);
        bool found = false;
        QCOMPARE(host.backEnd()->triggerNode(file->fileId(), 2, &found), 2);
        // Nothing ran here (a power or media call would have logged its failure at once).
        QVERIFY(host.backEnd()->logs().isEmpty());
        QTRY_COMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(3).toString(), QStringLiteral("elsewhere|someone"));
        QCOMPARE(QString::fromLatin1(sent.at(0).at(4).toByteArray().toHex()), payloadHex);
    }

    void newCommand()
    {
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(pluginFile()));
        auto execute = host.backEnd()->action(2, 14);
        Action action;
        Target target;
        execute->initAction(&action, &target);
        QCOMPARE(action.iValue1(), QString());
        QCOMPARE(action.sValue1(), QString());
        auto setVolume = host.backEnd()->action(30, 1);
        setVolume->initAction(&action, &target);
        QCOMPARE(action.iValue2(), QStringLiteral("10"));
        QVERIFY(!execute->createUI(nullptr, BaseNodePtr()));
    }

    void execute_data()
    {
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QString>("exitValue");
        QTest::addColumn<QString>("exit");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("ranNode"); // 11 less, 12 equal, 13 more, 0 none
        QTest::addColumn<QString>("error");

        QTest::newRow("quoted middle") << "-a \"b c\" -d"
                                       << "5"
                                       << "5" << QStringList { "[-a]", "[b c]", "[-d]" } << 12 << "";
        QTest::newRow("quoted first") << "\"/path with blanks/f\" -x"
                                      << "5"
                                      << "3" << QStringList { "[/path with blanks/f]", "[-x]" } << 11 << "";
        QTest::newRow("empty quotes put the state out of step")
            << "-a \"\" -b"
            << "5"
            << "7" << QStringList { "[-a]", "[ -b]" } << 13 << "";
        QTest::newRow("no parameters") << ""
                                       << "x"
                                       << "0" << QStringList() << 12 << "";
        QTest::newRow("crash") << "-a"
                               << "0"
                               << "crash" << QStringList { "[-a]" } << 0 << "crashed (error 1)";
    }

    void execute()
    {
        QFETCH(QString, parameters);
        QFETCH(QString, exitValue);
        QFETCH(QString, exit);
        QFETCH(QStringList, arguments);
        QFETCH(int, ranNode);
        QFETCH(QString, error);
        qputenv("EXECUTE_EXIT", exit.toLocal8Bit());
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(pluginFile()));
        auto file = makeFile();
        auto node = addCommand(file, 2, 2, 14);
        for (quint64 id : { 11, 12, 13 })
            add(file, BaseNode::GroupNodeType, id);
        node->action()->setsValue1(scriptPath());
        node->action()->setsValue2(parameters);
        node->action()->setiValue1(exitValue);
        node->action()->setlValue1(11);
        node->action()->setFileGUID1(file->fileId());
        node->action()->setlValue2(12);
        node->action()->setFileGUID2(file->fileId());
        node->action()->setlValue3(13);
        node->action()->setFileGUID3(file->fileId());
        QVERIFY(host.addFile(file));
        QSignalSpy ran(host.backEnd(), &ZandorTest::BackEndHost::nodeExecuted);
        QSignalSpy logged(host.backEnd(), &ZandorTest::HostBase::logged);
        bool found = false;
        QCOMPARE(host.backEnd()->triggerNode(file->fileId(), 2, &found), 2);
        QCOMPARE(ran.count(), 1); // the command itself; the program runs on
        if (ranNode) {
            QTRY_COMPARE(ran.count(), 2);
            QCOMPARE(ran.at(1).at(1).toULongLong(), quint64(ranNode));
        } else {
            QTRY_COMPARE(logged.count(), 1);
        }
        QCOMPARE(recorded().mid(0, recorded().size() - 1), arguments);
        QCOMPARE(recorded().last(), QStringLiteral("pwd ") + m_dir.filePath(QStringLiteral("bin")));
        // Nobody reads the program's output: both streams go nowhere instead of piling up here.
        QFile streams(m_dir.filePath(QStringLiteral("bin/streams.txt")));
        QVERIFY(streams.open(QIODevice::ReadOnly));
        QCOMPARE(streams.readAll().trimmed(), QByteArray("/dev/null /dev/null"));
        if (!error.isEmpty()) {
            QCOMPARE(logged.at(0).at(0).toInt(), 2);
            QCOMPARE(logged.at(0).at(1).toString(), QStringLiteral("OSAction::Execute"));
            QVERIFY2(
                logged.at(0).at(2).toString().contains(error), qPrintable(logged.at(0).at(2).toString()));
            // Nothing else arrives: the runner is gone.
            QTest::qWait(0);
            QCOMPARE(ran.count(), 1);
            QCOMPARE(logged.count(), 1);
        }
    }

    // A relative program path with a folder runs in that folder; a missing program logs once.
    void executeRelativeAndMissing()
    {
        qputenv("EXECUTE_EXIT", "0");
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(pluginFile()));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        auto file = makeFile();
        auto relative = addCommand(file, 2, 2, 14);
        relative->action()->setsValue1(QStringLiteral("bin/record.sh"));
        auto missing = addCommand(file, 3, 2, 14);
        missing->action()->setsValue1(QStringLiteral("bin/nothing-here"));
        add(file, BaseNode::GroupNodeType, 12);
        relative->action()->setlValue2(12);
        relative->action()->setFileGUID2(file->fileId());
        QVERIFY(host.addFile(file));
        QSignalSpy ran(host.backEnd(), &ZandorTest::BackEndHost::nodeExecuted);
        QSignalSpy logged(host.backEnd(), &ZandorTest::HostBase::logged);
        bool found = false;
        host.backEnd()->triggerNode(file->fileId(), 2, &found);
        host.backEnd()->triggerNode(file->fileId(), 3, &found);
        QVERIFY(QDir::setCurrent(before));
        QTRY_COMPARE(ran.count(), 3);
        QCOMPARE(ran.at(2).at(1).toULongLong(), quint64(12));
        QCOMPARE(recorded().last(), QStringLiteral("pwd ") + m_dir.filePath(QStringLiteral("bin")));
        QTRY_COMPARE(logged.count(), 1);
        QCOMPARE(logged.at(0).at(1).toString(), QStringLiteral("OSAction::Execute"));
    }
};

QTEST_MAIN(TstOsActions)
#include "tst_osactions.moc"
