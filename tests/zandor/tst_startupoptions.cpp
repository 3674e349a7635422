/*
 * Checks how command-line options of the client become start values, from parsed text down to a
 * real login. The rows push argument lists through StartupOptions::parse(), whose table then goes
 * to apply(), which fills a ClientStartup chooser and returns whether the chooser can be skipped,
 * or to backEndConnection(), which picks the password and port for a back end in the same process.
 * One test goes further, running a CoreThread and logging in to it over ZandorConnection with
 * values taken from a second chooser. Each chooser gets its own in-memory password store, so
 * nothing remembered in one test row reaches another.
 */
#include "clientstartup.h"
#include "corethread.h"
#include "localdiscovery.h"
#include "memorypasswordstore.h"
#include "startupoptions.h"

#include "shared/settings.h"
#include "shared/zandorconnection.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// QtTest runs the private slots as tests, and a slot with the suffix _data supplies the rows for
// the slot of the same name. The temporary directory is a member so that it outlives all the tests
// that may read configuration from it.
class tst_StartupOptions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;

private slots:
    // Runs once, before any test. The environment variable and the application names decide where
    // Qt looks for per-user configuration, so they have to be in place before a test creates
    // something that reads settings; otherwise the results could depend on the files of whoever
    // runs the tests.
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("Nortavex"));
        QCoreApplication::setApplicationName(QStringLiteral("Zandor 6"));
        useLocalDiscovery();
    }

    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QVariantMap>("expected");

        const QString program = QStringLiteral("/usr/bin/zandor6");
        QTest::newRow("nothing") << QStringList { program } << QVariantMap();
        QTest::newRow("inproc") << QStringList { program, QStringLiteral("--inproc") }
                                << QVariantMap { { QStringLiteral("inproc"), QStringLiteral("true") } };
        // Extra letters after a known option name are accepted, and the table still holds the
        // short key: --inprocess is stored as inproc and --trayicon as tray. An option without a
        // value is stored as the text "true".
        QTest::newRow("prefix counts")
            << QStringList { program, QStringLiteral("--inprocess"), QStringLiteral("--trayicon") }
            << QVariantMap { { QStringLiteral("inproc"), QStringLiteral("true") },
                   { QStringLiteral("tray"), QStringLiteral("true") } };
        // Neither spelling may leave an entry, not even under its own upper-case key, so the
        // expected table is empty.
        QTest::newRow("case sensitive") << QStringList { program, QStringLiteral("--INPROC"),
            QStringLiteral("--Host=x") } << QVariantMap();
        // --password= has to leave an entry with an empty value, which is different from no entry
        // at all. The gui value shows that the colon and slashes in a value are kept as they are.
        QTest::newRow("values") << QStringList { program, QStringLiteral("--host=box"),
            QStringLiteral("--port=20000"), QStringLiteral("--password="),
            QStringLiteral("--gui=http://p/x.qml"), QStringLiteral("--secure") }
                                << QVariantMap { { QStringLiteral("host"), QStringLiteral("box") },
                                       { QStringLiteral("port"), QStringLiteral("20000") },
                                       { QStringLiteral("password"), QString() },
                                       { QStringLiteral("gui"), QStringLiteral("http://p/x.qml") },
                                       { QStringLiteral("secure"), QStringLiteral("true") } };
        QTest::newRow("later replaces earlier") << QStringList { program, QStringLiteral("--host=a"),
            QStringLiteral("--host=b") } << QVariantMap { { QStringLiteral("host"), QStringLiteral("b") } };
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QVariantMap, expected);
        // The table is copied into a QVariantMap, so an unexpected extra key fails the comparison
        // just as a missing one does.
        const StartupOptions::Table table = StartupOptions::parse(arguments);
        QVariantMap got;
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            got.insert(it.key(), it.value());
        QCOMPARE(got, expected);
    }

    void apply_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("skipped");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("secure");

        const QString def = QStringLiteral("shipped");
        // The chooser's own values before apply: mode 0, port 1024, password "shipped" (nothing
        // remembered), secure off, no addresses.
        QTest::newRow("no options") << QStringList() << false << 0 << QStringList() << def << 1024 << false;
        // Skipping the chooser for an in-process start still fills in an address: mode 0 goes with
        // localhost, while --host gives mode 2 and the named host.
        QTest::newRow("inproc alone") << QStringList { QStringLiteral("--inproc") } << true << 0
                                      << QStringList { QStringLiteral("localhost") } << def << 1024 << false;
        QTest::newRow("host port secure")
            << QStringList { QStringLiteral("--host=box"), QStringLiteral("--port=20000"),
                   QStringLiteral("--secure") }
            << true << 2 << QStringList { QStringLiteral("box") } << def << 20000 << true;
        QTest::newRow("an empty password is the default")
            << QStringList { QStringLiteral("--inproc"), QStringLiteral("--password=") } << true << 0
            << QStringList { QStringLiteral("localhost") } << def << 1024 << false;
        QTest::newRow("an empty password to another host is the default")
            << QStringList { QStringLiteral("--host=box"), QStringLiteral("--password=") } << true << 2
            << QStringList { QStringLiteral("box") } << def << 1024 << false;
        QTest::newRow("a password of its own")
            << QStringList { QStringLiteral("--host=box"), QStringLiteral("--password=mine") } << true << 2
            << QStringList { QStringLiteral("box") } << QStringLiteral("mine") << 1024 << false;
        // The unreadable number does not fall back to the chooser's 1024; the port becomes 0 and
        // the chooser is still skipped.
        QTest::newRow("letters as port give 0")
            << QStringList { QStringLiteral("--inproc"), QStringLiteral("--port=abc") } << true << 0
            << QStringList { QStringLiteral("localhost") } << def << 0 << false;
        // The return value is false, yet the chooser does not stay as it was: the address list
        // holds one empty string instead of being empty, and the shipped password set beforehand
        // is cleared. Only the port keeps its 1024.
        QTest::newRow("both inproc and host show the chooser")
            << QStringList { QStringLiteral("--inproc"), QStringLiteral("--host=box") } << false << 0
            << QStringList { QString() } << QString() << 1024 << false;
        // Without --inproc or --host the other options are not applied at all, so the port stays
        // 1024 rather than becoming 5 and secure stays off.
        QTest::newRow("password alone changes nothing") << QStringList {
            QStringLiteral("--password=x"), QStringLiteral("--secure"), QStringLiteral("--port=5")
        } << false << 0 << QStringList() << def << 1024 << false;
    }

    void apply()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, skipped);
        QFETCH(int, mode);
        QFETCH(QStringList, addresses);
        QFETCH(QString, password);
        QFETCH(int, port);
        QFETCH(bool, secure);

        ClientStartup chooser(nullptr, std::make_shared<MemoryPasswordStore>());
        // The password is set before apply() so that a row can tell a value left alone or reset to
        // the default from one that was cleared or replaced.
        chooser.setPassword(QStringLiteral("shipped"));
        const StartupOptions::Table table
            = StartupOptions::parse(QStringList { QStringLiteral("zandor6") } + arguments);
        QCOMPARE(StartupOptions::apply(table, chooser, QStringLiteral("shipped")), skipped);
        QCOMPARE(chooser.mode(), mode);
        QCOMPARE(chooser.addresses(), addresses);
        QCOMPARE(chooser.password(), password);
        QCOMPARE(chooser.port(), port);
        QCOMPARE(chooser.secure(), secure);
    }

    // What the in-process back end is started with; an empty password and port 0 keep what its
    // settings hold, which the user may have chosen there.
    void backEndConnection_data()
    {
        QTest::addColumn<QStringList>("arguments"); // empty: the chooser was shown
        QTest::addColumn<QString>("chooserPassword");
        QTest::addColumn<int>("chooserPort");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("port");
        const QString shipped = QStringLiteral("shipped");
        const QString typed = QStringLiteral("typed");
        // A null string, which QCOMPARE treats as equal to an empty one, so the rows accept either
        // form from backEndConnection().
        const QString none;
        const QString inproc = QStringLiteral("--inproc");
        QTest::newRow("command line, neither") << QStringList { inproc } << shipped << 1024 << none << 0;
        QTest::newRow("command line, empty password")
            << QStringList { inproc, QStringLiteral("--password=") } << shipped << 1024 << none << 0;
        QTest::newRow("command line, both")
            << QStringList { inproc, QStringLiteral("--password=secret"), QStringLiteral("--port=20000") }
            << shipped << 20000 << QStringLiteral("secret") << 20000;
        // Options given explicitly are passed on even when they equal the defaults: "shipped" and
        // 1024 come back unchanged. The same two values coming from the chooser, in the row
        // "chooser, as offered", give an empty password and port 0 instead.
        QTest::newRow("command line, the shipped ones")
            << QStringList { inproc, QStringLiteral("--password=shipped"), QStringLiteral("--port=1024") }
            << shipped << 1024 << shipped << 1024;
        // The chooser's port is 0 here because that is what apply() makes of a port that is not a
        // number, and 0 is passed on.
        QTest::newRow("command line, port not a number")
            << QStringList { inproc, QStringLiteral("--port=x") } << shipped << 0 << none << 0;
        QTest::newRow("chooser, as offered") << QStringList() << shipped << 1024 << none << 0;
        QTest::newRow("chooser, typed") << QStringList() << typed << 20000 << typed << 20000;
        QTest::newRow("chooser, password emptied") << QStringList() << none << 1024 << none << 0;
    }

    void backEndConnection()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, chooserPassword);
        QFETCH(int, chooserPort);
        QFETCH(QString, password);
        QFETCH(int, port);
        const StartupOptions::Table options
            = StartupOptions::parse(QStringList { QStringLiteral("zandor6") } + arguments);
        // The second argument says whether the start came from the command line. It is derived
        // from the row's arguments, so an empty list stands for values taken from the chooser.
        const QPair<QString, quint16> given = StartupOptions::backEndConnection(
            options, !arguments.isEmpty(), chooserPassword, chooserPort, QStringLiteral("shipped"));
        QCOMPARE(given.first, password);
        QCOMPARE(int(given.second), port);
    }

    // Two front ends of one user: the first runs the back end in process, the second connects to
    // it; with no password or an empty one on either command line, both use the installation's
    // shipped password and the second logs in.
    void aSecondFrontEndLogsInWithAnEmptyPassword_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::newRow("shipped, then empty")
            << QStringList { QStringLiteral("--inproc") }
            << QStringList { QStringLiteral("--host=127.0.0.1"), QStringLiteral("--password=") };
        QTest::newRow("empty, then shipped") << QStringList { QStringLiteral("--inproc"),
            QStringLiteral("--password=") } << QStringList { QStringLiteral("--host=127.0.0.1") };
        QTest::newRow("empty, then empty")
            << QStringList { QStringLiteral("--inproc"), QStringLiteral("--password=") }
            << QStringList { QStringLiteral("--host=127.0.0.1"), QStringLiteral("--password=") };
    }

    // The order matters: the installation file must exist before its password is read, and the
    // back end must be listening before the second front end is given its port. The temporary
    // directory is declared first and so is removed last, after the connection and the core thread
    // are gone.
    void aSecondFrontEndLogsInWithAnEmptyPassword()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QTemporaryDir home;
        qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
        const QString appDir = home.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(appDir));
        QFile installation(QDir(appDir).filePath(Nortavex::Settings::installationFileName()));
        QVERIFY(installation.open(QIODevice::WriteOnly));
        installation.write("{\"defaultComPassword\": \"site-default\"}");
        installation.close();
        const QString shipped = Nortavex::Settings::defaultComPassword(appDir);
        QCOMPARE(shipped, QStringLiteral("site-default"));
        // As main starts the first: the chooser's password goes to the back end in process, which
        // takes any free port (so that nobody takes it before the back end listens).
        ClientStartup chooser(nullptr, std::make_shared<MemoryPasswordStore>());
        // The port option is appended to the row's list. No program name precedes it, so parse()
        // has to recognise an option in first place too.
        const StartupOptions::Table options = StartupOptions::parse(first << QStringLiteral("--port=0"));
        QVERIFY(StartupOptions::apply(options, chooser, shipped));
        const QPair<QString, quint16> given
            = StartupOptions::backEndConnection(options, true, chooser.password(), chooser.port(), shipped);
        {
            // Any free port, whether the start's or the stored one is in force.
            Nortavex::Settings stored(appDir, home.filePath(QStringLiteral("data")),
                QStringLiteral("testhost"), QStringLiteral("tester"), true);
            // --port=0 makes the chooser's port 0 and so given.second 0, which leaves the stored
            // port in force; storing 0 as well makes both routes end at a free port. The inner
            // scope ends the settings object before the core thread is created on the same data
            // directory.
            stored.setZandorComPort(0);
        }
        CoreThread core(appDir, home.filePath(QStringLiteral("data")), QStringLiteral("testhost"),
            QStringLiteral("tester"), given.first, given.second, false);
        core.start();
        // A failed QVERIFY or QCOMPARE returns from the function, so the shutdown sits in a guard.
        // It is declared after core and therefore runs before core is destroyed; destroying a
        // QThread that is still running aborts the program.
        const auto stop = qScopeGuard([&core] {
            core.stopBackend();
            core.wait(30000);
        });
        // The port number is not known in advance, since any free one was asked for. A result of 0
        // means there is nothing to connect to and ends the test.
        const quint16 port = core.waitForPort();
        QVERIFY(port != 0);
        const QString portOption = QStringLiteral("--port=%1").arg(port);

        // No setPassword() is called on this chooser; the test hands over the shipped password
        // only as the last argument of apply(). The rows thus cover both an absent and an empty
        // password option for the second front end.
        ClientStartup other(nullptr, std::make_shared<MemoryPasswordStore>());
        QVERIFY(StartupOptions::apply(StartupOptions::parse(second << portOption), other, shipped));
        Nortavex::ZandorConnection connection(
            appDir, QStringLiteral("second"), QString(), QString(), QStringLiteral("6.0.0.94"));
        QSignalSpy connected(&connection, &Nortavex::ZandorConnection::connectedToServer);
        QSignalSpy failed(&connection, &Nortavex::ZandorConnection::connectionFailed);
        connection.connectToServer(
            other.secure(), other.addresses(), quint16(other.port()), other.password());
        // Waiting for either signal lets a refused login end the wait at once instead of using up
        // the 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!connected.isEmpty() || !failed.isEmpty(), 30000);
        // The message may be evaluated even when the check passes, so the conditional keeps
        // first() from being called on an empty list.
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
        QCOMPARE(connected.size(), 1);
    }

    void portAboveTheRangeKeepsItsLowBits()
    {
        // 70000 does not fit in 16 bits, whose largest value is 65535; the expected result is
        // 70000 - 65536 = 4464. The check converts the chooser's port itself, so it holds whether
        // the chooser keeps the full number or the reduced one.
        ClientStartup chooser(nullptr, std::make_shared<MemoryPasswordStore>());
        StartupOptions::apply(
            StartupOptions::parse({ QStringLiteral("--inproc"), QStringLiteral("--port=70000") }), chooser,
            QString());
        // main hands the port on as 16 bits.
        QCOMPARE(quint16(chooser.port()), quint16(70000 - 65536));
    }
};

// Supplies main() with an application object, which the event loop behind the signal waits needs.
// The moc output is included after it because the Q_OBJECT class is defined in a source file, not
// a header.
QTEST_MAIN(tst_StartupOptions)
#include "tst_startupoptions.moc"
