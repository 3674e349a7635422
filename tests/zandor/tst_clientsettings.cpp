/*
 * Drives ClientSettings through real files in a temporary directory and checks the values it
 * loads, the signals it emits and the bytes it leaves in clientSettings.json. A typical test
 * prepares the directory, constructs the object, which reads the file at once, calls setters or
 * save(), and then parses the file or builds a second object on the same directory. Whatever is to
 * be loaded must therefore be in place before the constructor runs. Tests share no state, because
 * the directory is a local of the function that uses it.
 */
#include "clientsettings.h"
#include "datafiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using Nortavex::ClientSettings;

class tst_ClientSettings : public QObject
{
    Q_OBJECT

    static void writeFile(const QString& dir, const QByteArray& bytes)
    {
        // The file is closed, and so flushed, when it goes out of scope at the end of the helper.
        // A ClientSettings built after the call therefore reads the complete bytes.
        QFile file(dir + QStringLiteral("/clientSettings.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray readFile(const QString& dir)
    {
        QFile file(dir + QStringLiteral("/clientSettings.json"));
        // A missing file yields an empty array instead of a test failure, as QVERIFY's plain
        // return does not fit a function with a result. Parsed as JSON, the empty array gives an
        // empty object, so a caller's comparison with an expected value then fails.
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }

private slots:
    void firstStartGivesDefaultsAndOneDebugLine()
    {
        QTemporaryDir dir;
        // The expected message has to be registered before the constructor emits it. QtTest also
        // fails the test if the message does not arrive, so this checks the debug line as well as
        // hiding it. The path is part of the text and must match exactly.
        QTest::ignoreMessage(QtDebugMsg,
            qPrintable(QStringLiteral("ClientSettings::ClientSettings / could not read settings file: ")
                + dir.path() + QStringLiteral("/clientSettings.json")));
        ClientSettings settings(QDir(QStringLiteral("/app")), QDir(dir.path()));
        QCOMPARE(settings.useTray(), false);
        QVERIFY(settings.MVMRU().isEmpty());
        QVERIFY(settings.geometry().isEmpty());
        QVERIFY(settings.state().isEmpty());
        QCOMPARE(settings.language(), QStringLiteral("en-US"));
        QCOMPARE(settings.appDir().path(), QStringLiteral("/app"));
    }

    void malformedFileKeepsDefaults()
    {
        QTemporaryDir dir;
        // The text breaks off inside the literal true, so the file opens but does not parse. That
        // leads to the parse error message rather than the could-not-read one, and useTray stays
        // false although its key was already seen.
        writeFile(dir.path(), "{ \"useTray\": tru");
        QTest::ignoreMessage(QtDebugMsg,
            qPrintable(QStringLiteral("ClientSettings::ClientSettings / Parse error reading settings file: ")
                + dir.path() + QStringLiteral("/clientSettings.json")));
        ClientSettings settings { QDir(), QDir(dir.path()) };
        QCOMPARE(settings.useTray(), false);
        QCOMPARE(settings.language(), QStringLiteral("en-US"));
    }

    void deserialize_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("useTray");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("language");
        // The three counts belong to the second pass in deserialize(), where the map is applied to
        // an object that already holds these values. They do not describe what happens during
        // construction.
        QTest::addColumn<int>("changedSignals");
        QTest::addColumn<int>("mvmruSignals");
        QTest::addColumn<int>("useTraySignals");

        QTest::newRow("language only") << QByteArray("{\"language\": \"de-DE\"}") << false << QStringList()
                                       << QStringLiteral("de-DE") << 0 << 0 << 0;
        // An mvmru member signals even when the list stays the same: empty before and empty after
        // still gives one MVMRUChanged and one changed.
        QTest::newRow("empty mvmru array") << QByteArray("{\"mvmru\": []}") << false << QStringList()
                                           << QStringLiteral("en-US") << 1 << 1 << 0;
        // Two changed signals are expected here, one for the address list and one for useTray
        // going from false to true.
        QTest::newRow("tray and addresses")
            << QByteArray("{\"useTray\": true, \"mvmru\": [\"http://a/x.qml\", \"file:///b.qml\"]}") << true
            << QStringList { QStringLiteral("http://a/x.qml"), QStringLiteral("file:///b.qml") }
            << QStringLiteral("en-US") << 2 << 1 << 1;
        QTest::newRow("unknown member ignored") << QByteArray("{\"other\": 5}") << false << QStringList()
                                                << QStringLiteral("en-US") << 0 << 0 << 0;
        // object() on a document that holds an array returns an empty object, so the second pass
        // applies an empty map and nothing is signalled.
        QTest::newRow("not an object")
            << QByteArray("[1, 2]") << false << QStringList() << QStringLiteral("en-US") << 0 << 0 << 0;
    }

    void deserialize()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, useTray);
        QFETCH(QStringList, urls);
        QFETCH(QString, language);
        QFETCH(int, changedSignals);
        QFETCH(int, mvmruSignals);
        QFETCH(int, useTraySignals);

        QTemporaryDir dir;
        writeFile(dir.path(), json);
        ClientSettings settings { QDir(), QDir(dir.path()) };
        QCOMPARE(settings.useTray(), useTray);
        QStringList got;
        for (const QUrl& url : settings.MVMRU())
            got << url.toString();
        QCOMPARE(got, urls);
        QCOMPARE(settings.language(), language);

        // The same map again, now with the signals watched.
        settings.setUseTray(false);
        QSignalSpy changed(&settings, &ClientSettings::changed);
        QSignalSpy mvmru(&settings, &ClientSettings::MVMRUChanged);
        QSignalSpy tray(&settings, &ClientSettings::useTrayChanged);
        settings.deserialize(QJsonDocument::fromJson(json).object().toVariantMap());
        QCOMPARE(changed.count(), changedSignals);
        QCOMPARE(mvmru.count(), mvmruSignals);
        QCOMPARE(tray.count(), useTraySignals);
    }

    void sixAddressesKeepTheFiveNewestAndWriteEachTime()
    {
        QTemporaryDir dir;
        ClientSettings settings { QDir(), QDir(dir.path()) };
        for (int i = 1; i <= 6; ++i) {
            const QUrl url(QStringLiteral("http://panel/%1.qml").arg(i));
            settings.addMVMRU(url);
            // The file is read back inside the loop without a save() call, which proves that
            // adding a new address writes by itself, with the newest entry first.
            const QJsonObject written = QJsonDocument::fromJson(readFile(dir.path())).object();
            QCOMPARE(written.value(QStringLiteral("mvmru")).toArray().first().toString(), url.toString());
        }
        // After six additions the list is 6, 5, 4, 3, 2: the new address goes to the front and the
        // oldest, 1, drops off the end.
        QCOMPARE(settings.MVMRU().size(), 5);
        QCOMPARE(settings.MVMRU().first(), QUrl(QStringLiteral("http://panel/6.qml")));
        QCOMPARE(settings.MVMRU().last(), QUrl(QStringLiteral("http://panel/2.qml")));
    }

    void knownAddressMovesToFrontWithoutWriting()
    {
        QTemporaryDir dir;
        ClientSettings settings { QDir(), QDir(dir.path()) };
        for (int i = 1; i <= 3; ++i)
            settings.addMVMRU(QUrl(QStringLiteral("http://panel/%1.qml").arg(i)));
        // The list is 3, 2, 1 at this point, both in memory and on disk. Adding 1 again turns the
        // memory into 1, 3, 2 and signals once, but the file keeps the old order until save() is
        // called.
        const QByteArray before = readFile(dir.path());
        QSignalSpy mvmru(&settings, &ClientSettings::MVMRUChanged);
        settings.addMVMRU(QUrl(QStringLiteral("http://panel/1.qml")));
        QCOMPARE(mvmru.count(), 1);
        QCOMPARE(settings.MVMRU().first(), QUrl(QStringLiteral("http://panel/1.qml")));
        QCOMPARE(readFile(dir.path()), before);
        QVERIFY(settings.save());
        const QJsonArray saved
            = QJsonDocument::fromJson(readFile(dir.path())).object().value(QStringLiteral("mvmru")).toArray();
        QCOMPARE(saved.first().toString(), QStringLiteral("http://panel/1.qml"));
    }

    void removingAnUnknownAddressWritesNothing()
    {
        QTemporaryDir dir;
        ClientSettings settings { QDir(), QDir(dir.path()) };
        QVERIFY(!settings.removeMVMRU(QUrl(QStringLiteral("http://nowhere"))));
        // The unknown address must not even create the file. Construction does not write one
        // either, so its absence covers both steps.
        QVERIFY(!QFile::exists(settings.filePath()));
        settings.addMVMRU(QUrl(QStringLiteral("http://a")));
        QVERIFY(settings.removeMVMRU(QUrl(QStringLiteral("http://a"))));
        QVERIFY(QJsonDocument::fromJson(readFile(dir.path()))
                    .object()
                    .value(QStringLiteral("mvmru"))
                    .toArray()
                    .isEmpty());
    }

    void signalsOfTheSetters()
    {
        QTemporaryDir dir;
        ClientSettings settings { QDir(), QDir(dir.path()) };
        QSignalSpy geometry(&settings, &ClientSettings::geometryChanged);
        QSignalSpy tray(&settings, &ClientSettings::useTrayChanged);
        QSignalSpy changed(&settings, &ClientSettings::changed);
        settings.setGeometry("abc");
        // Geometry is signalled on every set, even with equal bytes, unlike useTray and language,
        // which stay silent when the value does not change.
        settings.setGeometry("abc");
        QCOMPARE(geometry.count(), 2);
        settings.setUseTray(false);
        QCOMPARE(tray.count(), 0);
        settings.setUseTray(true);
        QCOMPARE(tray.count(), 1);
        // The only changed signal so far comes from setUseTray(true); the two geometry calls did
        // not add to it.
        QCOMPARE(changed.count(), 1);
        settings.setLanguage(QStringLiteral("en-US"));
        QCOMPARE(changed.count(), 1);
    }

    void binaryGeometrySurvivesARestart()
    {
        QTemporaryDir dir;
        // The explicit length is needed because the data contains zero bytes; without it the array
        // would end at the first one and be empty. Zero and 0xff bytes are the hard cases, since a
        // JSON string holds text and not raw bytes.
        const QByteArray geometry("\x00\x01\x00\xff\x00", 5);
        const QByteArray state("\xff\x00", 2);
        {
            ClientSettings settings { QDir(), QDir(dir.path()) };
            settings.setGeometry(geometry);
            settings.setState(state);
            settings.setLanguage(QStringLiteral("fr-FR"));
            QVERIFY(settings.save());
        }
        // The first object is gone by now, so the values can only have come from the file.
        ClientSettings again { QDir(), QDir(dir.path()) };
        QCOMPARE(again.geometry(), geometry);
        QCOMPARE(again.state(), state);
        QCOMPARE(again.language(), QStringLiteral("fr-FR"));
    }

    void fileHasItsMembersInKeyOrder()
    {
        QTemporaryDir dir;
        ClientSettings settings { QDir(), QDir(dir.path()) };
        QVERIFY(settings.save());
        const QByteArray text = readFile(dir.path());
        const QStringList keys { QStringLiteral("\"language\""), QStringLiteral("\"mainWindowGeometry\""),
            QStringLiteral("\"mainWindowState\""), QStringLiteral("\"mvmru\""),
            QStringLiteral("\"useTray\"") };
        // Starting at -1 also catches a missing first key: indexOf() then returns -1, which is not
        // greater than last. The quotes in the keys keep a match from landing inside a longer
        // name.
        int last = -1;
        for (const QString& key : keys) {
            const int at = text.indexOf(key.toUtf8());
            QVERIFY2(at > last, qPrintable(key));
            last = at;
        }
        // A line break shows that the indented form is written, as compact JSON has none.
        QVERIFY(text.contains('\n'));
    }

    void saveCreatesAMissingDataDirectory()
    {
        QTemporaryDir dir;
        // Two levels are missing, so creating just the last directory would not be enough.
        const QString data = dir.path() + QStringLiteral("/not/yet");
        ClientSettings settings { QDir(), QDir(data) };
        settings.setUseTray(true);
        QVERIFY(settings.save());
        ClientSettings again { QDir(), QDir(data) };
        QCOMPARE(again.useTray(), true);
    }

    // A link or FIFO in the file's place is neither followed nor waited on: kept aside, and the
    // next save writes a file of its own.
    void fileThatIsNoRegularFileKeptAside_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("link to a file elsewhere") << false;
        QTest::newRow("FIFO") << true;
    }

    void fileThatIsNoRegularFileKeptAside()
    {
        QFETCH(bool, fifo);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/clientSettings.json");
        const QString target = dir.path() + QStringLiteral("/elsewhere.json");
        // The target holds a valid file with another language. If the link were followed, the
        // language below would be de-DE instead of the default en-US.
        const QByteArray targetBytes("{ \"language\": \"de-DE\" }");
        if (fifo) {
            // Opening a FIFO for reading normally blocks until a writer appears, so a plain open
            // would hang the start.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(targetBytes) == targetBytes.size());
            file.close();
            QVERIFY(QFile::link(target, path));
        }
        {
            // A start that waited on the FIFO is released after the bound and fails the row.
            FifoGuard guard({ path }, 10000);
            ClientSettings settings { QDir(), QDir(dir.path()) };
            QVERIFY(!guard.finish());
            QCOMPARE(settings.language(), QStringLiteral("en-US"));
            settings.setLanguage(QStringLiteral("fr-FR"));
            QVERIFY(settings.save());
        }
        // The entry has been renamed with its kind intact: the link is still a link, not a copy of
        // its target. The original path now holds a regular file.
        QCOMPARE(
            DataFiles::kindAt(path + QStringLiteral(".damaged")), fifo ? mode_t(S_IFIFO) : mode_t(S_IFLNK));
        QCOMPARE(DataFiles::kindAt(path), mode_t(S_IFREG));
        if (!fifo) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Unchanged target bytes prove that save() did not write through the link.
            QCOMPARE(file.readAll(), targetBytes);
        }
        ClientSettings again { QDir(), QDir(dir.path()) };
        QCOMPARE(again.language(), QStringLiteral("fr-FR"));
    }
};

// No widgets are used, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_ClientSettings)
#include "tst_clientsettings.moc"
