// The program stopped (or killed) and started again: the connection password and port the user
// chose stay in force, what a save cut short left behind is cleared away and nothing else, and
// the program writes only warnings unless asked for more.

#include "programhome.h"
#include "wirepeer.h"

#include "shared/kvstore.h"
#include "shared/messagecodec.h"
#include "shared/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QStringList listeningAddresses(quint16 port);

const QString ChosenPassword = QStringLiteral("chosen in the settings");

QString program()
{
    return qEnvironmentVariable("ZANDOR6_PROGRAM");
}

// The program in a home of its own, its output kept.
class Run
{
public:
    explicit Run(const QTemporaryDir& home)
        : m_home(home)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { output += process.readAll(); });
    }

    ~Run()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    bool start(const QStringList& arguments, QProcessEnvironment env, const QString& prefix = QString())
    {
        process.setProcessEnvironment(env);
        if (prefix.isEmpty()) {
            process.start(program(), arguments);
        } else {
            // A shell sets the limits, then is replaced by the program.
            process.start(QStringLiteral("/bin/sh"),
                QStringList {
                    QStringLiteral("-c"), prefix + QStringLiteral(" && exec \"$0\" \"$@\""), program() }
                    + arguments);
        }
        return process.waitForStarted(10000);
    }

    QProcessEnvironment environment() const { return ZandorTest::programEnvironment(m_home); }

    // Until a line holding the text was written, or the program ended.
    bool waitFor(const QByteArray& text, int timeoutMs)
    {
        return QTest::qWaitFor(
                   [&] { return output.contains(text) || process.state() == QProcess::NotRunning; },
                   timeoutMs)
            && output.contains(text);
    }

    // Until the program listens on the port, or it ended.
    bool waitListening(quint16 port, int timeoutMs)
    {
        return QTest::qWaitFor(
                   [&] {
                       return !listeningAddresses(port).isEmpty() || process.state() == QProcess::NotRunning;
                   },
                   timeoutMs)
            && !listeningAddresses(port).isEmpty();
    }

    bool stop()
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    QProcess process;
    QByteArray output;

private:
    const QTemporaryDir& m_home;
};

QString dataDir(const QTemporaryDir& home)
{
    return home.filePath(QStringLiteral("data/Nortavex/Zandor 6"));
}

void prepareHome(const QTemporaryDir& home)
{
    for (const char* dir : { "runtime", "data", "config" })
        QDir().mkpath(home.filePath(QLatin1String(dir)));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(dataDir(home));
}

// The local addresses TCP listeners on this port are bound to, in the kernel's hexadecimal form.
QStringList listeningAddresses(quint16 port)
{
    QStringList addresses;
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile file { QString::fromLatin1(table) };
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() < 4 || fields.at(3) != "0A") // LISTEN
                continue;
            const QList<QByteArray> local = fields.at(1).split(':');
            if (local.size() == 2 && local.at(1).toUShort(nullptr, 16) == port)
                addresses << QString::fromLatin1(local.at(0));
        }
    }
    return addresses;
}

// A port for a test that must name one before the start (a port the user chose): free when
// asked. A program that then finds it taken says so and ends, and the test chooses again.
quint16 portToChoose()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// Stores port 0 for the next start: the back end takes any free one and names it on its output.
void storeAnyPort(const QTemporaryDir& home)
{
    Nortavex::Settings settings(QFileInfo(program()).absolutePath(), dataDir(home),
        QStringLiteral("testhost"), QStringLiteral("tester"), true);
    settings.setZandorComPort(0);
}

bool everyAddress(const QString& address)
{
    return address.count(QLatin1Char('0')) == address.size();
}

QVariant storedSetting(const QTemporaryDir& home, const QString& key)
{
    QFile file(QDir(dataDir(home)).filePath(Nortavex::Settings::storeFileName()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(key).toVariant();
}

} // namespace

class tst_ProgramStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFileInfo::exists(program())); }

    // A password and port chosen in the settings survive a stop and a start: without them on the
    // command line the window logs in with them, another front end with the chosen password is
    // welcome on every address of this computer and one with the shipped password is not. Given
    // on the command line, they replace the chosen ones, and the next start keeps those. Never
    // chosen, the shipped password is in force, on this computer only.
    void chosenConnectionSurvivesARestart_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("given"); // the command line's password, empty for none
        QTest::addColumn<bool>("portGiven");
        QTest::newRow("chosen, as scripts/run.sh starts it") << true << QString() << false;
        QTest::newRow("chosen, an empty password given") << true << QStringLiteral("") << false;
        QTest::newRow("chosen, the command line gives others")
            << true << QStringLiteral("given on the command line") << true;
        QTest::newRow("never chosen") << false << QString() << false;
    }

    void chosenConnectionSurvivesARestart()
    {
        QFETCH(bool, chosen);
        QFETCH(QString, given);
        QFETCH(bool, portGiven);
        // Another program may take a chosen port before the back end listens on it: the program
        // then says so and ends, and the row is tried again in a new home with other ports.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_portTaken = false;
            chooseConnectionAndRestart(chosen, given, portGiven);
            if (!m_portTaken)
                return;
        }
        QFAIL("every chosen port was taken by another program before the back end listened");
    }

private:
    bool m_portTaken = false;

    void chooseConnectionAndRestart(bool chosen, const QString& given, bool portGiven)
    {
        QTemporaryDir home;
        prepareHome(home);
        const QString appDir = QFileInfo(program()).absolutePath();
        const QString shipped = Nortavex::Settings::defaultComPassword(appDir);
        const quint16 chosenPort = portToChoose();
        {
            // What "Change back-end password" and a port chosen in the settings leave in the file.
            Nortavex::Settings settings(
                appDir, dataDir(home), QStringLiteral("testhost"), QStringLiteral("tester"), true);
            if (chosen)
                settings.setZandorComPassword(ChosenPassword);
            settings.setZandorComPort(chosenPort);
        }
        QString password = chosen ? ChosenPassword : shipped;
        quint16 port = chosenPort;
        QStringList arguments { QStringLiteral("--inproc") };
        if (!given.isNull())
            arguments << QStringLiteral("--password=") + given;
        if (!given.isEmpty())
            password = given;
        if (portGiven) {
            port = portToChoose();
            arguments << QStringLiteral("--port=%1").arg(port);
        }

        // The first start with these arguments, then one without any: both find the same.
        for (const QStringList& start : { arguments, QStringList { QStringLiteral("--inproc") } }) {
            Run run(home);
            QVERIFY(run.start(start, run.environment()));
            if (!run.waitFor("MainWindow::coreConnected / connected to", 60000)
                && run.output.contains("is in use by another program")) {
                m_portTaken = true;
                return;
            }
            QVERIFY2(run.output.contains("MainWindow::coreConnected / connected to"), run.output.constData());

            ZandorTest::WirePeer welcome;
            QVERIFY2(welcome.open(port), run.output.constData());
            QCOMPARE(welcome.login(password), int(Nortavex::Wire::Welcome));
            const QStringList addresses = listeningAddresses(port);
            QVERIFY2(!addresses.isEmpty(), run.output.constData());
            if (password == shipped) {
                // Known to everyone: only this computer may connect.
                for (const QString& address : addresses)
                    QVERIFY2(address == QLatin1String("0100007F"), qPrintable(addresses.join(' ')));
            } else {
                QVERIFY2(std::any_of(addresses.begin(), addresses.end(), everyAddress),
                    qPrintable(addresses.join(' ')));
                ZandorTest::WirePeer shippedPeer;
                QVERIFY(shippedPeer.open(port));
                QCOMPARE(shippedPeer.login(shipped), int(Nortavex::Wire::Refused));
            }
            QVERIFY2(run.stop(), run.output.constData());
            QCOMPARE(storedSetting(home, QStringLiteral("zandorComPort")).toInt(), int(port));
            // Never chosen, the password is not written down: the installation's default stays
            // in force should it change.
            QCOMPARE(storedSetting(home, QStringLiteral("zandorComPassword")).toString(),
                password == shipped ? QString() : password);
        }
    }

private slots:
    // A save cut short by the end of the process leaves its temporary beside the store; the next
    // start removes it and every other one of that shape beside the engine's data files, and
    // nothing else: no kept copy, no file of the user's, no link (nor what it points to), no
    // folder, no file anyone else may read or that has another name, no other file's.
    void startRemovesWhatAKilledSaveLeft()
    {
        QTemporaryDir home;
        prepareHome(home);
        const QString data = dataDir(home);
        storeAnyPort(home);
        quint16 port = 0;
        const QString password = QStringLiteral("kill test");
        const QStringList arguments { QStringLiteral("--inproc"), QStringLiteral("--port=0"),
            QStringLiteral("--password=") + password };
        const QString store = QDir(data).filePath(Nortavex::KVStore::fileName());
        auto storeHas = [&](const QString& key) {
            QFile file(store);
            return file.open(QIODevice::ReadOnly)
                && QJsonDocument::fromJson(file.readAll()).object().contains(key);
        };

        QString leftover;
        {
            // Files may grow to 256 KiB: the save of a larger store ends the process in the middle
            // of its write (SIGXFSZ), as a kill would.
            Run run(home);
            // Shared memory for sound is a file too: the sound client goes without it.
            const QString pulse = home.filePath(QStringLiteral("pulse-client.conf"));
            QFile conf(pulse);
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("enable-shm = no\nenable-memfd = no\nautospawn = no\n");
            conf.close();
            QProcessEnvironment env = run.environment();
            env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), pulse);
            QVERIFY(run.start(arguments, env, QStringLiteral("ulimit -c 0 && ulimit -f 512")));
            QVERIFY2(run.waitFor("main / the back end listens on port", 60000), run.output.constData());
            port = ZandorTest::listeningPort(run.output);
            QVERIFY2(run.waitListening(port, 60000), run.output.constData());
            ZandorTest::WirePeer peer;
            QVERIFY(peer.open(port));
            QCOMPARE(peer.login(password), int(Nortavex::Wire::Welcome));
            peer.request(QStringLiteral("kv."), QStringLiteral("setValue"),
                Nortavex::packArgs(QStringLiteral("saved before"), QStringLiteral("kept")));
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return storeHas(QStringLiteral("saved before"))
                                 || run.process.state() == QProcess::NotRunning;
                         },
                         20000)
                    && storeHas(QStringLiteral("saved before")),
                run.output.right(3000).constData());
            peer.request(QStringLiteral("kv."), QStringLiteral("setValue"),
                Nortavex::packArgs(
                    QStringLiteral("too large to save"), QString(600 * 1024, QLatin1Char('v'))));
            // The event loop sends the large frame and reads the program's output.
            QTRY_VERIFY2_WITH_TIMEOUT(
                run.process.state() == QProcess::NotRunning, run.output.right(3000).constData(), 60000);
            QCOMPARE(run.process.exitStatus(), QProcess::CrashExit);
            const QStringList beside
                = QDir(data).entryList({ Nortavex::KVStore::fileName() + QStringLiteral(".*") },
                    QDir::Files | QDir::Hidden | QDir::System);
            QCOMPARE(beside.size(), 1);
            leftover = beside.first();
        }
        QVERIFY(storeHas(QStringLiteral("saved before")));

        // Others of the leftover's shape, and files that only look like it.
        const QString suffix = leftover.mid(Nortavex::KVStore::fileName().size()); // e.g. ".xyz.Ab12Cd"
        const QString stem = leftover.left(leftover.size() - 6);
        const QString outside = home.filePath(QStringLiteral("outside"));
        auto write = [](const QString& path, mode_t mode) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write("someone's data") < 0)
                return false;
            file.close();
            return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
        };
        QVERIFY(write(outside, 0600));
        struct Entry {
            QString name;
            char kind; // f file 0600, w file 0644, l link, d folder, h file with a second link
            bool removed;
        };
        const QList<Entry> entries {
            { leftover, 'f', true },
            { stem + QStringLiteral("Zq09Ab"), 'f', true },
            { Nortavex::Settings::storeFileName() + suffix, 'f', true },
            { QStringLiteral("devicemanager.json") + suffix, 'f', true },
            { QStringLiteral("plugin_7.cfg") + suffix, 'f', true },
            { Nortavex::KVStore::fileName() + QStringLiteral(".broken"), 'f', false },
            { Nortavex::KVStore::fileName() + QStringLiteral(".backup"), 'f', false },
            { Nortavex::Settings::storeFileName() + QStringLiteral(".damaged"), 'f', false },
            { stem + QStringLiteral("Lnk001"), 'l', false },
            { stem + QStringLiteral("Dir001"), 'd', false },
            { stem + QStringLiteral("Wide01"), 'w', false },
            { stem + QStringLiteral("Hard01"), 'h', false },
            { stem + QStringLiteral("Short"), 'f', false },
            { stem + QStringLiteral("Longer1"), 'f', false },
            { stem + QStringLiteral("Ab-12_"), 'f', false },
            { QStringLiteral("clientSettings.json") + suffix, 'f', false },
            { QStringLiteral("notes.json") + suffix, 'f', false },
            { QStringLiteral("plugin_x.cfg") + suffix, 'f', false },
            { suffix.mid(1), 'f', false },
        };
        for (const Entry& entry : entries) {
            const QString path = QDir(data).filePath(entry.name);
            if (entry.name == leftover)
                continue;
            switch (entry.kind) {
            case 'f':
                QVERIFY(write(path, 0600));
                break;
            case 'w':
                QVERIFY(write(path, 0644));
                break;
            case 'l':
                QVERIFY(QFile::link(outside, path));
                break;
            case 'd':
                QVERIFY(QDir().mkpath(path));
                break;
            case 'h':
                QVERIFY(write(path, 0600));
                QCOMPARE(::link(QFile::encodeName(path).constData(),
                             QFile::encodeName(home.filePath(QStringLiteral("second link"))).constData()),
                    0);
                break;
            }
        }

        Run run(home);
        QVERIFY(run.start(arguments, run.environment()));
        QVERIFY2(run.waitFor("MainWindow::coreConnected / connected to", 60000), run.output.constData());
        for (const Entry& entry : entries) {
            struct stat info {
            };
            const bool there
                = ::lstat(QFile::encodeName(QDir(data).filePath(entry.name)).constData(), &info) == 0;
            QVERIFY2(there != entry.removed, qPrintable(entry.name));
        }
        QFile target(outside);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("someone's data"));
        QVERIFY2(run.stop(), run.output.constData());
        QVERIFY(storeHas(QStringLiteral("saved before")));
    }

    // By default the program writes warnings and worse only; QT_LOGGING_RULES turns on the
    // diagnostics it names.
    void outputIsQuietByDefault_data()
    {
        QTest::addColumn<QString>("rules"); // null: not set
        QTest::addColumn<QByteArrayList>("written");
        QTest::addColumn<QByteArrayList>("notWritten");
        const QByteArray refused = "EngineServer::reject / closing the connection from";
        const QByteArray frontEnd = "main / exit done, goodbye.";
        const QByteArray engine = "Backend::init / listening on port";
        QTest::newRow("no rules") << QString() << QByteArrayList { refused }
                                  << QByteArrayList { frontEnd, engine };
        QTest::newRow("the front end's diagnostics")
            << QStringLiteral("zandor.frontend.debug=true") << QByteArrayList { refused, frontEnd }
            << QByteArrayList { engine };
    }

    void outputIsQuietByDefault()
    {
        QFETCH(QString, rules);
        QFETCH(QByteArrayList, written);
        QFETCH(QByteArrayList, notWritten);
        QTemporaryDir home;
        prepareHome(home);
        storeAnyPort(home);
        Run run(home);
        QProcessEnvironment env = ZandorTest::programEnvironment(home);
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        env.remove(QStringLiteral("QT_LOGGING_CONF"));
        if (!rules.isNull())
            env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
        QVERIFY(run.start(
            { QStringLiteral("--inproc"), QStringLiteral("--port=0"), QStringLiteral("--password=quiet") },
            env));
        QVERIFY2(run.waitFor("main / the back end listens on port", 60000), run.output.constData());
        const quint16 port = ZandorTest::listeningPort(run.output);
        QVERIFY2(run.waitListening(port, 60000), run.output.constData());
        ZandorTest::WirePeer wrong;
        QVERIFY(wrong.open(port));
        // A refused login is a warning.
        QCOMPARE(wrong.login(QStringLiteral("not it")), int(Nortavex::Wire::Refused));
        ZandorTest::WirePeer right;
        QVERIFY(right.open(port));
        QCOMPARE(right.login(QStringLiteral("quiet")), int(Nortavex::Wire::Welcome));
        QVERIFY2(run.stop(), run.output.constData());
        for (const QByteArray& text : written)
            QVERIFY2(run.output.contains(text), run.output.constData());
        for (const QByteArray& text : notWritten)
            QVERIFY2(!run.output.contains(text), run.output.constData());
    }
};

QTEST_GUILESS_MAIN(tst_ProgramStart)
#include "tst_programstart.moc"
