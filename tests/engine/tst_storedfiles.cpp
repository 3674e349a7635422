// The engine's stored files when they are odd: too large, written by another version, or not
// loadable. Nothing of the user's may be overwritten or forgotten.

#include "datafiles.h"
#include "enginefixture.h"

#include "shared/devicemanagerruntime.h"
#include "shared/kvstore.h"
#include "shared/locallink.h"
#include "shared/metatypes.h"
#include "shared/zdlcommunications.h"
#include "shared/zdlservice.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Nortavex;
using namespace EngineFixture;
using namespace DataFiles;

namespace
{

// The three stores of a data directory, and the names their damaged copies are kept under.
struct Store {
    // The bare file name. The tests put "data/" and the temporary directory in front of it.
    QString file;
    // Goes straight onto the store's full path. When that name is already taken, the next copy
    // gets ".2" after it, so two damaged settings files end as ".damaged" and ".damaged.2".
    QString keptSuffix;
};

// Settings and key values are matched by name, and whatever else is passed gets the device
// manager's suffix. A fourth store would need its own branch before the last return. The suffixes
// are spelled out rather than asked of the engine, so renaming one in the engine makes these tests
// fail.
Store storeNamed(const QString& file)
{
    if (file == Settings::storeFileName())
        return { file, QStringLiteral(".damaged") };
    if (file == KVStore::fileName())
        return { file, QStringLiteral(".broken") };
    return { file, QStringLiteral(".unreadable") };
}

// A settings object and an engine over one data directory, started and ended as the program does.
struct Run {
    // Declared in the order they are needed: the engine is built over references to the other two.
    std::unique_ptr<Settings> settings;
    std::unique_ptr<EngineHub> hub;
    std::unique_ptr<Engine> engine;

    // Only builds the objects. The caller starts the engine, and so can look at the return value
    // of start(). The directory the stores live in is "data" below `dir`, which is why the tests
    // plant their odd files there before making a Run.
    explicit Run(const QTemporaryDir& dir)
    {
        settings.reset(new Settings(dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("data")),
            QStringLiteral("testhost"), QStringLiteral("tester"), true));
        hub.reset(new EngineHub);
        engine.reset(new Engine(*settings, *hub, dir.filePath(QStringLiteral("app"))));
    }
    // A change to each store, so that each one is written.
    void changeEveryStore()
    {
        settings->setCity(QStringLiteral("Oslo"));
        // The key-value store puts off its write until the event loop turns or the store is
        // destroyed. No test here turns the loop after this call, so the value reaches the disk
        // when the Run ends. Look at the files only after that.
        engine->kvStore().setValue(QStringLiteral("room"), QStringLiteral("lit"));
        engine->deviceManager()->addLocation(QStringLiteral("Hall"));
        // Saved by an explicit call, unlike the two changes above.
        engine->deviceManager()->save();
    }
    ~Run()
    {
        // The engine goes first because it holds references to the hub and the settings, and may
        // still write its stores while it is being destroyed.
        engine.reset();
        hub.reset();
        settings.reset();
    }
};

// A node file as another program could have written it: a file node holding `inner`, with
// `attributes` on the file node.
QByteArray zdlText(const QByteArray& inner, const QByteArray& attributes = QByteArray())
{
    // `inner` goes in as raw XML and `attributes` directly after the closing quote of fileId, so
    // the latter has to begin with a space. Every text made here carries the same fileId, and the
    // file node has id 0, which leaves ids from 1 upward for the nodes inside.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zdl version=\"1\"><node kind=\"1\" id=\"0\" "
           "fileId=\"{0b7c9d2e-4f61-4a8b-9c3d-5e6f7a8b9c0d}\""
        + attributes + ">" + inner + "</node></zdl>\n";
}

// Gives each attribute its own name, a0, a1 and so on. XML forbids the same attribute twice on one
// element, so repeated names would get the file refused as malformed and the count would never be
// tested.
QByteArray manyAttributes(int count)
{
    QByteArray attributes;
    // An estimate: ten bytes hold an attribute with a five-digit number, such as ` a12345=""`. Six
    // digits take eleven, so for 300,000 attributes the array still grows a little past the
    // reserve.
    attributes.reserve(count * 10);
    for (int i = 0; i < count; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    return attributes;
}

// Siblings, not nested, so that only the number of nodes is large and not the depth. Counting
// starts at 1 because zdlText() uses 0 for the file node: a count of 100 makes 101 nodes in all.
QByteArray manyGroups(int count)
{
    QByteArray inner;
    for (int i = 1; i <= count; ++i)
        inner += "<node kind=\"2\" id=\"" + QByteArray::number(i) + "\"/>";
    return inner;
}

} // namespace

// Qt Test runs the private slots; one ending in _data fills the rows for the slot of the same
// name, which then runs once per row. Each run makes its own temporary directory, so no row sees
// files left by another.
class TstStoredFiles : public QObject
{
    Q_OBJECT

private slots:
    // Has to come before the tests: QSignalSpy can record a signal's arguments only if their types
    // are known to the meta-type system, and the node replies carry a BaseNodePtr.
    void initTestCase() { registerMetaTypes(); }

    void unreadableSettingsAreSetAsideNeverOverwritten_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // Valid JSON, but larger than any settings file this version writes.
        QTest::newRow("too large") << QByteArray("{\"city\":\"Bergen\",\"notes\":\"")
                + QByteArray(5 * 1024 * 1024, 'n') + QByteArray("\"}");
        // Cut off after the first pair. A reader that kept what it had understood so far would
        // report Bergen, which the check for an empty city would catch.
        QTest::newRow("damaged") << QByteArray("{\"city\":\"Bergen\",");
    }

    void unreadableSettingsAreSetAsideNeverOverwritten()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        const QString store = dir.filePath(Settings::storeFileName());
        const QString aside = store + QStringLiteral(".damaged");
        // Takes the first name a damaged copy would get, so the store has to find another one
        // instead of replacing this file.
        QVERIFY(writeAll(aside, "an earlier damaged file"));
        QVERIFY(writeAll(store, contents));
        {
            Settings settings(dir.path(), dir.path(), QStringLiteral("h"), QStringLiteral("u"), true);
            // Empty means that nothing was taken from the file, although both rows name a city
            // near the start.
            QCOMPARE(settings.city(), QString());
            settings.setCity(QStringLiteral("Oslo")); // a save with the defaults
        }
        // The earlier damaged file is untouched; this one is kept beside it, whole.
        QCOMPARE(readAll(aside), QByteArray("an earlier damaged file"));
        QCOMPARE(readAll(aside + QStringLiteral(".2")), contents);
        // A fresh object reads from the disk, which shows that the save left a readable file in
        // the place of the one set aside.
        Settings again(dir.path(), dir.path(), QStringLiteral("h"), QStringLiteral("u"), true);
        QCOMPARE(again.city(), QStringLiteral("Oslo"));
    }

    void unknownSettingsKeysSurviveASave()
    {
        QTemporaryDir dir;
        const QString store = dir.filePath(Settings::storeFileName());
        // One key this version knows and two it does not. The nested object with a mixed list
        // shows whether structure and types survive, and 2.5 whether a number is kept without
        // being cut to 2.
        const QJsonObject future { { QStringLiteral("city"), QStringLiteral("Bergen") },
            { QStringLiteral("fromANewerVersion"),
                QJsonObject { { QStringLiteral("list"), QJsonArray { 1, QStringLiteral("two"), true } } } },
            { QStringLiteral("aNumber"), 2.5 } };
        QVERIFY(writeAll(store, QJsonDocument(future).toJson()));
        {
            Settings settings(dir.path(), dir.path(), QStringLiteral("h"), QStringLiteral("u"), true);
            QCOMPARE(settings.city(), QStringLiteral("Bergen"));
            settings.setCity(QStringLiteral("Oslo"));
            // Unknown keys are not the front ends' business.
            QVERIFY(!settings.serialize().contains(QStringLiteral("fromANewerVersion")));
        }
        // Read as plain JSON and not through Settings, since Settings does not show unknown keys
        // in serialize().
        const QJsonObject written = QJsonDocument::fromJson(readAll(store)).object();
        QCOMPARE(written.value(QStringLiteral("city")).toString(), QStringLiteral("Oslo"));
        QCOMPARE(written.value(QStringLiteral("fromANewerVersion")),
            future.value(QStringLiteral("fromANewerVersion")));
        QCOMPARE(written.value(QStringLiteral("aNumber")).toDouble(), 2.5);
    }

    void aNodeFileThatFailsToLoadStaysOpenAcrossStarts()
    {
        Fixture f;
        QDir().mkpath(f.dataDir());
        FileNodePtr file = makeFile(QStringLiteral("house"));
        add(file, BaseNode::GroupNodeType, 2, QStringLiteral("lights"));
        const QString good = f.dataDir() + QStringLiteral("/house.zdl");
        const QString broken = f.dataDir() + QStringLiteral("/garden.zdl");
        QVERIFY(ZDLTree::save(good, file));
        // Ends inside a start tag, so no XML reader can finish it.
        const QByteArray brokenBytes("<?xml version=\"1.0\"?><zdl version=\"1\"><file name=\"garden\"");
        QVERIFY(writeAll(broken, brokenBytes));
        // Set before start(), which is when the listed files are loaded.
        f.settings->setOpenFiles({ good, broken });
        // Attached before start(), because the message about the broken file is sent while it
        // runs.
        QSignalSpy logged(f.engine.get(), &Engine::logSent);
        // One file that cannot be loaded does not make the start fail; it costs only that file its
        // place in the tree.
        QVERIFY(f.engine->start());
        QCOMPARE(f.engine->tree().files().size(), 1);
        bool named = false;
        // The third argument of logSent is the message text. The whole list is searched, since a
        // start may log other lines as well.
        for (const QList<QVariant>& args : qAsConst(logged))
            named = named || args.at(2).toString().contains(broken);
        QVERIFY(named);

        // Saving every file stores the open list again: the broken one is still in it.
        LocalLink link(*f.hub, 1);
        ZDLCommunications zdl;
        link.attach(&zdl);
        QSignalSpy saved(&zdl, &ZDLCommunications::save);
        QVERIFY(zdl.saveRequest(QString(), 1000));
        // wait() counts only signals that arrive after it is called, so the answer to
        // saveRequest() has to come through the event loop and not from within the call.
        QVERIFY(saved.wait());
        QCOMPARE(f.settings->openFiles(), QStringList({ good, broken }));
        // The broken file is not in the tree, so saving every file has nothing to write to its
        // path.
        QCOMPARE(readAll(broken), brokenBytes);

        // Next start: still listed, still reported.
        f.engine.reset();
        f.hub.reset(new EngineHub);
        // A new object takes the list from the disk. Asking the old one would only show what it
        // still held in memory.
        f.settings.reset(new Settings(
            f.appDir(), f.dataDir(), QStringLiteral("testhost"), QStringLiteral("tester"), true));
        QCOMPARE(f.settings->openFiles(), QStringList({ good, broken }));
        f.engine.reset(new Engine(*f.settings, *f.hub, f.appDir()));
        QSignalSpy loggedAgain(f.engine.get(), &Engine::logSent);
        QVERIFY(f.engine->start());
        QVERIFY(!loggedAgain.isEmpty());
        QCOMPARE(f.engine->tree().files().size(), 1);
        // The same save of every file, this time asked of the service directly. An empty file id
        // stands for all of them.
        f.engine->zdlService()->saveFile(QString());
        QCOMPARE(f.settings->openFiles(), QStringList({ good, broken }));
    }

    void aNodeFileTooLargeToSendIsAnsweredWithAFailure()
    {
        Fixture f;
        QVERIFY(f.engine->start());
        FileNodePtr file = makeFile(QStringLiteral("huge"));
        // Texts of a few nodes that together are larger than one frame may carry.
        for (int i = 0; i < 5; ++i)
            add(file, BaseNode::GroupNodeType, quint64(2 + i),
                QString(8 * 1024 * 1024, QLatin1Char('a' + i)));
        // Put straight into the tree after the start, so the file never passes the limits on
        // loading. Its five texts of 8 Mi characters come to 40 Mi, and the size first matters
        // when the answer is built.
        QVERIFY(f.engine->tree().addFile(file));
        LocalLink link(*f.hub, 1);
        ZDLCommunications zdl;
        link.attach(&zdl);
        QSignalSpy got(&zdl, &ZDLCommunications::get);
        QSignalSpy logged(f.engine.get(), &Engine::logSent);
        // True here only says that the request went out. The failure comes later, with the answer.
        QVERIFY(zdl.getRequest(file->fileId(), 1000));
        QVERIFY(got.wait());
        QCOMPARE(got.first().at(0).toString(), file->fileId());
        // A null node is how the failure is told. The file id beside it is still filled in, so a
        // front end can see which request it belongs to.
        QVERIFY(got.first().at(1).value<BaseNodePtr>().isNull());
        bool told = false;
        for (const QList<QVariant>& args : qAsConst(logged))
            told = told || args.at(2).toString().contains(QStringLiteral("too large to send"));
        QVERIFY(told);
    }

    void keyValueSetsAreWrittenOncePerTurn()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(KVStore::fileName());
        // Held by pointer so that the test can end the store at a chosen moment further down.
        auto store = std::make_unique<KVStore>(dir.path());
        QVERIFY(store->load());
        const QString large(4096, QLatin1Char('v'));
        for (int i = 0; i < 40; ++i)
            QVERIFY(store->setValue(QStringLiteral("key %1").arg(i), large));
        // Nothing written while the sets come in one turn of the event loop...
        QVERIFY(!QFile::exists(path));
        // ...then all of them at once.
        QTRY_COMPARE(QJsonDocument::fromJson(readAll(path)).object().size(), 40);
        // The mask drops Qt's separate owner bits (0x7000) and keeps those for user, group and
        // other. What is left must be read and write for the user alone, 0x0600.
        QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
        // A set just before the store goes is not lost.
        QVERIFY(store->setValue(QStringLiteral("last"), QStringLiteral("word")));
        // No event loop turn lies between the last set and this, so the write that was still
        // waiting has to happen in the destructor.
        store.reset();
        KVStore again(dir.path());
        QVERIFY(again.load());
        QCOMPARE(again.value(QStringLiteral("last")), QStringLiteral("word"));
        // The pattern matches every key: the 40 from the loop and the last one.
        QCOMPARE(again.values(QStringLiteral("*")).size(), 41);
    }

    void keyValuesLongerThanTheLimitAreRefused_data()
    {
        // 0 leaves the setting as it ships; a larger number is stored before the engine starts.
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("taken");
        // The rows come in pairs around each limit: a value exactly as long as the limit is taken,
        // and one character more is refused.
        QTest::newRow("shipped limit, at it") << 0 << KVStore::DefaultMaxValueLength << true;
        QTest::newRow("shipped limit, one over") << 0 << KVStore::DefaultMaxValueLength + 1 << false;
        QTest::newRow("set limit, at it") << 100 << 100 << true;
        QTest::newRow("set limit, one over") << 100 << 101 << false;
    }

    void keyValuesLongerThanTheLimitAreRefused()
    {
        QFETCH(int, limit);
        QFETCH(int, length);
        QFETCH(bool, taken);
        Fixture f;
        // Ties the setting's default to the store's constant, on which the "shipped limit" rows
        // rely.
        QCOMPARE(f.settings->kvMaxValueLength(), KVStore::DefaultMaxValueLength);
        if (limit > 0)
            QVERIFY(f.settings->setValue(QStringLiteral("kvMaxValueLength"), limit));
        QVERIFY(f.engine->start());
        // Attached after the start, so only the set below can be counted.
        QSignalSpy changed(&f.engine->kvStore(), &KVStore::valueChanged);
        IKVCommands* kv = f.engine->kvCommands();
        QCOMPARE(kv->setValue(QStringLiteral("k"), QString(length, QLatin1Char('x'))), taken);
        // A refused value leaves no key behind, neither empty nor shortened, and front ends hear
        // of no change.
        QCOMPARE(kv->contains(QStringLiteral("k")), taken);
        QCOMPARE(changed.size(), taken ? 1 : 0);
    }

    void aSecondDamageKeepsTheFirstCopy_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("settings") << Settings::storeFileName();
        QTest::newRow("key values") << KVStore::fileName();
        QTest::newRow("device manager") << DeviceManagerRuntime::StoreFileName;
    }

    void aSecondDamageKeepsTheFirstCopy()
    {
        QFETCH(QString, file);
        const Store store = storeNamed(file);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
        const QString path = dir.filePath(QStringLiteral("data/") + store.file);
        // Neither text is valid JSON, and they differ so that the copies can be told apart
        // afterwards.
        const QList<QByteArray> damages { "{ \"first\": damaged", "{ \"second\": damaged" };
        for (const QByteArray& damage : damages) {
            // In the second round this replaces the good file that the first run wrote.
            QVERIFY(writeAll(path, damage));
            // Lives until the end of the loop body, so all of its writes are done before the next
            // round damages the file again.
            Run run(dir);
            QVERIFY(run.engine->start());
            // Forces the store to be written. Without it, a store that merely ignored the damage
            // and would have overwritten it later could go unnoticed.
            run.changeEveryStore();
        }
        // The older copy keeps the plain name and the newer one gets ".2".
        QCOMPARE(readAll(path + store.keptSuffix), damages.at(0));
        QCOMPARE(readAll(path + store.keptSuffix + QStringLiteral(".2")), damages.at(1));
    }

    void aDataFileThatIsALinkIsNeverFollowed_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("target");
        // Contents each store could take as its own. If the link were followed, the city or the
        // room would show up in the checks after the start.
        QTest::newRow("settings") << Settings::storeFileName() << QByteArray("{\"city\":\"Linked\"}");
        QTest::newRow("key values") << KVStore::fileName() << QByteArray("{\"room\":\"linked\"}");
        QTest::newRow("device manager") << DeviceManagerRuntime::StoreFileName
                                        << QByteArray("{\"format\":\"zandor.devicemanager\",\"version\":1}");
        // An empty target means that no file is made for the link to point at.
        QTest::newRow("dangling") << KVStore::fileName() << QByteArray();
    }

    void aDataFileThatIsALinkIsNeverFollowed()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, target);
        const Store store = storeNamed(file);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
        const QString path = dir.filePath(QStringLiteral("data/") + store.file);
        const QString targetPath = dir.filePath(QStringLiteral("elsewhere.json"));
        if (!target.isEmpty()) {
            QVERIFY(writeAll(targetPath, target));
            // Set explicitly, because the mode of a new file depends on the umask. It also differs
            // from the 0600 of our own files, so a change of mode made through the link would
            // show.
            QCOMPARE(::chmod(QFile::encodeName(targetPath).constData(), 0644), 0);
        }
        QVERIFY(QFile::link(targetPath, path));
        {
            Run run(dir);
            QVERIFY(run.engine->start());
            // What the link points at is not read as ours.
            QCOMPARE(run.settings->city(), QString());
            QVERIFY(!run.engine->kvStore().contains(QStringLiteral("room")));
            run.changeEveryStore();
        }
        // The target is as it was, content and mode; the link itself is kept aside.
        if (target.isEmpty()) {
            // Opening a dangling link for writing would create the file it names.
            QVERIFY(!QFile::exists(targetPath));
        } else {
            QCOMPARE(readAll(targetPath), target);
            QCOMPARE(modeOf(targetPath), mode_t(0644));
        }
        // Must see the link itself: a check that followed it would report a regular file, or
        // nothing for the dangling row.
        QCOMPARE(kindAt(path + store.keptSuffix), mode_t(S_IFLNK));
        QCOMPARE(QFile::symLinkTarget(path + store.keptSuffix), targetPath);
        // Our own file, owner only, in the link's place.
        QCOMPARE(kindAt(path), mode_t(S_IFREG));
        QCOMPARE(modeOf(path), mode_t(0600));
        // A second run shows that the new file is a working store, and that the link kept aside
        // does not get in its way.
        Run again(dir);
        QVERIFY(again.engine->start());
        QCOMPARE(again.settings->city(), QStringLiteral("Oslo"));
        QCOMPARE(again.engine->kvStore().value(QStringLiteral("room")), QStringLiteral("lit"));
    }

    void aFifoInPlaceOfADataFileNeverBlocksTheStart_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("settings") << Settings::storeFileName();
        QTest::newRow("key values") << KVStore::fileName();
        QTest::newRow("device manager") << DeviceManagerRuntime::StoreFileName;
    }

    void aFifoInPlaceOfADataFileNeverBlocksTheStart()
    {
        QFETCH(QString, file);
        const Store store = storeNamed(file);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
        const QString path = dir.filePath(QStringLiteral("data/") + store.file);
        // Opening a FIFO for reading normally waits until some process opens it for writing, and
        // here none does.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        {
            // The start runs on this thread; a blocked open is released after the bound, so
            // that the row fails rather than hangs.
            FifoGuard guard({ path }, 10000);
            // Declared after the guard and so destroyed before it: the guard still stands while
            // the Run shuts down.
            Run run(dir);
            QVERIFY(run.engine->start());
            // finish() tells whether the guard had to step in. It is asked before the stores are
            // changed, so the answer covers the start alone.
            QVERIFY2(!guard.finish(), "the start waited on the FIFO");
            run.changeEveryStore();
        }
        // Moved aside as it is, still a FIFO, with an ordinary file written in its place.
        QCOMPARE(kindAt(path + store.keptSuffix), mode_t(S_IFIFO));
        QCOMPARE(kindAt(path), mode_t(S_IFREG));
    }

    void aDeviceSettingsFileThatIsNoRegularFileIsKeptAside_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("link to a file elsewhere") << false;
        QTest::newRow("FIFO") << true;
    }

    void aDeviceSettingsFileThatIsNoRegularFileIsKeptAside()
    {
        QFETCH(bool, fifo);
        Fixture f;
        QVERIFY(QDir().mkpath(f.dataDir()));
        const quint64 device = 42;
        // Asked of the engine, so the test does not depend on how a file is named after its
        // device. The engine is not started here; loading and saving work without that.
        const QString path = f.engine->deviceSettingsPath(device);
        const QString target = f.dir.filePath(QStringLiteral("elsewhere.cfg"));
        if (fifo) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(writeAll(target, "someone else's"));
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
            QVERIFY(QFile::link(target, path));
        }
        {
            // A read that waited on the FIFO is released after the bound and fails the row.
            FifoGuard guard({ path }, 10000);
            // Something that is not a regular file reads as no settings at all, the same empty
            // array for the link and the FIFO.
            QCOMPARE(f.engine->loadSettings(device), QByteArray());
            QVERIFY(!guard.finish());
        }
        // The copy aside is checked only after this save, so the test leaves open whether the load
        // or the save moves it. What counts is that the save does not write through it.
        f.engine->saveSettings(device, "mine");
        QCOMPARE(kindAt(path + QStringLiteral(".damaged")), fifo ? mode_t(S_IFIFO) : mode_t(S_IFLNK));
        QCOMPARE(kindAt(path), mode_t(S_IFREG));
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(f.engine->loadSettings(device), QByteArray("mine"));
        if (!fifo) {
            QCOMPARE(readAll(target), QByteArray("someone else's"));
            QCOMPARE(modeOf(target), mode_t(0644));
        }
    }

    void keyValuesReadBackAsTheyWereSet_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QStringLiteral("room") << QStringLiteral("lit");
        QTest::newRow("empty value") << QStringLiteral("empty") << QString();
        // The key ends in a backslash. Written without an escape, it would swallow the closing
        // quote and spoil the rest of the file.
        QTest::newRow("quotes and backslashes")
            << QStringLiteral("say \"hi\"\\") << QStringLiteral("\\\"\\\"");
        // The zero character is added on its own, because fromUtf16() without a length stops at
        // the first zero. The value is six characters long, from U+0000 to U+007F.
        QTest::newRow("control characters") << QStringLiteral(
            "tab\tkey") << QString(1, QChar(0)) + QString::fromUtf16(u"\u0001\n\r\u001f\u007f");
        // The last character lies outside the basic plane and takes two UTF-16 units, so a writer
        // that handled units one by one could split it.
        QTest::newRow("beyond ASCII")
            << QString::fromUtf16(u"bl\u00e5b\u00e6r") << QString::fromUtf16(u"\u20ac \U0001F600");
        // Exactly at the shipped limit, and therefore still accepted.
        QTest::newRow("large") << QStringLiteral("large")
                               << QString(KVStore::DefaultMaxValueLength, QLatin1Char('L'));
    }

    void keyValuesReadBackAsTheyWereSet()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QTemporaryDir dir;
        {
            KVStore store(dir.path());
            QVERIFY(store.load());
            // In sorted order the key of each row falls between "before" and "zafter". A badly
            // written entry would then harm a neighbour too, and the count of three would show it.
            QVERIFY(store.setValue(QStringLiteral("before"), QStringLiteral("1")));
            QVERIFY(store.setValue(key, value));
            QVERIFY(store.setValue(QStringLiteral("zafter"), QStringLiteral("2")));
        }
        // Read back as the store does, and as any JSON reader would.
        KVStore again(dir.path());
        QVERIFY(again.load());
        QCOMPARE(again.value(key), value);
        QCOMPARE(again.values(QStringLiteral("*")).size(), 3);
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(readAll(again.path()), &error).object();
        // Checked before the value, because a failed parse gives an empty object and would look
        // like a missing key.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object.value(key).toString(), value);
    }

    void overLimitNodeFilesAreRefusedAtStartAndKept_data()
    {
        // An empty name leaves the limits as they ship, and the row's number is then not used.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("reason");
        // The cap of 2 * 1024 * 1024 is the 2097152 that the message has to name.
        QTest::newRow("a 3 MiB file over a 2 MiB cap")
            << QStringLiteral("nodeFileMaxBytes") << 2 * 1024 * 1024
            << zdlText("<comment>" + QByteArray(3 * 1024 * 1024, 'c') + "</comment>")
            << QStringLiteral("larger than 2097152 bytes");
        // One character over the cap, in a file that is otherwise small, so only the text limit
        // can refuse it.
        QTest::newRow("a comment over the text cap")
            << QStringLiteral("nodeMaxTextLength") << 4096
            << zdlText("<comment>" + QByteArray(4097, 'c') + "</comment>")
            << QStringLiteral("text longer than allowed");
        // Read by the square of the count, this alone would hold the start for many minutes.
        QTest::newRow("300,000 attributes on one node")
            << QString() << 0 << zdlText(QByteArray(), manyAttributes(300000))
            << QStringLiteral("has an element with more than 64 attributes");
        // 100 groups and their file node make 101 nodes against a cap of 50. The good file, with
        // two nodes, fits and is listed first.
        QTest::newRow("more nodes than the engine may hold")
            << QStringLiteral("engineMaxNodes") << 50 << zdlText(manyGroups(100))
            << QStringLiteral("more nodes than may be held");
    }

    void overLimitNodeFilesAreRefusedAtStartAndKept()
    {
        QFETCH(QString, setting);
        QFETCH(int, value);
        QFETCH(QByteArray, contents);
        QFETCH(QString, reason);
        Fixture f;
        QDir().mkpath(f.dataDir());
        FileNodePtr file = makeFile(QStringLiteral("house"));
        add(file, BaseNode::GroupNodeType, 2, QStringLiteral("lights"));
        const QString good = f.dataDir() + QStringLiteral("/house.zdl");
        const QString over = f.dataDir() + QStringLiteral("/over.zdl");
        QVERIFY(ZDLTree::save(good, file));
        QVERIFY(writeAll(over, contents));
        // Before start(), since the files are loaded there and the limits have to be in place by
        // then.
        if (!setting.isEmpty())
            QVERIFY(f.settings->setValue(setting, value));
        f.settings->setOpenFiles({ good, over });
        QSignalSpy logged(f.engine.get(), &Engine::logSent);
        QVERIFY(f.engine->start());

        // Refused with a line naming the file and why; the good file is open and answered for.
        bool named = false;
        // Path and reason must stand in the same message; two separate lines with one each would
        // not do.
        for (const QList<QVariant>& args : qAsConst(logged))
            named = named || (args.at(2).toString().contains(over) && args.at(2).toString().contains(reason));
        QVERIFY2(named, qPrintable(reason));
        LocalLink link(*f.hub, 1);
        ZDLCommunications zdl;
        link.attach(&zdl);
        QSignalSpy listed(&zdl, &ZDLCommunications::list);
        QVERIFY(zdl.listRequest(1000));
        QVERIFY(listed.wait());
        // Front ends see only the file that was loaded. The refused one is remembered in the
        // settings alone.
        QCOMPARE(listed.first().at(0).toStringList(), QStringList { file->fileId() });

        // Saving everything leaves it as it was and still in the list for the next start.
        QSignalSpy saved(&zdl, &ZDLCommunications::save);
        QVERIFY(zdl.saveRequest(QString(), 1000));
        QVERIFY(saved.wait());
        QCOMPARE(f.settings->openFiles(), QStringList({ good, over }));
        QVERIFY(readAll(over) == contents);
    }

    // A FIFO left where an open node file was must not hold the start: it is refused as no
    // regular file, named in the log, and stays in the list for the next start.
    void aFifoInTheOpenFilesNeverBlocksTheStart()
    {
        Fixture f;
        QDir().mkpath(f.dataDir());
        FileNodePtr file = makeFile(QStringLiteral("house"));
        const QString good = f.dataDir() + QStringLiteral("/house.zdl");
        const QString fifo = f.dataDir() + QStringLiteral("/fifo.zdl");
        QVERIFY(ZDLTree::save(good, file));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        f.settings->setOpenFiles({ good, fifo });
        QSignalSpy logged(f.engine.get(), &Engine::logSent);
        {
            // Released at the end of this block at the latest. It guards the start, which is the
            // only step here that loads the listed files.
            FifoGuard guard({ fifo }, 10000);
            QVERIFY(f.engine->start());
            QVERIFY2(!guard.finish(), "the start waited on the FIFO");
        }
        bool named = false;
        for (const QList<QVariant>& args : qAsConst(logged))
            named = named
                || (args.at(2).toString().contains(fifo)
                    && args.at(2).toString().contains(QStringLiteral("not a regular file")));
        QVERIFY(named);
        // Checked without a save in between: the start itself must not drop the entry.
        QCOMPARE(f.settings->openFiles(), QStringList({ good, fifo }));
        // Unlike the engine's own stores, a node file that is refused stays where it is and is not
        // moved aside.
        QCOMPARE(kindAt(fifo), mode_t(S_IFIFO));
    }
};

// Makes the application object whose event loop the waits and delayed writes above depend on. The
// .moc file is included below because a Q_OBJECT class defined in a .cpp file needs its generated
// code in the same unit.
QTEST_MAIN(TstStoredFiles)
#include "tst_storedfiles.moc"
