/*
 * Tests the store that keeps node and controller records in one map for a home id and passes that
 * whole map on through its save signal. The first tests work in memory with signals and load();
 * the later ones call the static file functions in a temporary directory. Reading must bring back
 * what was written, and a file that cannot be used is renamed, never overwritten, so its content
 * stays available.
 */
#include "meshlink/jsonstorage.h"

#include "datafiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using Meshlink::JsonStorage;

class TestJsonStorage : public QObject
{
    Q_OBJECT

private slots:
    void recordNames_data();
    void recordNames();
    void nullRecordRemovesAndStillSaves();
    void setHomeIdRequestsAndLoadsBeforeReturning();
    void loadWithForeignHomeIdChangesNothing();
    void controllerRecordAndFlush();
    void recordMapSurvivesJsonRoundTrip();
    void fileName_data();
    void fileName();
    void fileRoundTripOwnerOnly();
    void missingFileReadsNothing();
    void unparsableFileMovedAside_data();
    void unparsableFileMovedAside();
    void storeFileThatIsNoRegularFileSetAside_data();
    void storeFileThatIsNoRegularFileSetAside();
};

void TestJsonStorage::recordNames_data()
{
    QTest::addColumn<int>("nodeId");
    QTest::addColumn<int>("endPointId");
    QTest::addColumn<QString>("name");
    // End point 0 is the node itself and gets no suffix; other end points follow after a dot.
    QTest::newRow("node") << 5 << 0 << QStringLiteral("nodeData-5");
    QTest::newRow("end point") << 5 << 2 << QStringLiteral("nodeData-5.2");
    QTest::newRow("large") << 232 << 127 << QStringLiteral("nodeData-232.127");
}

void TestJsonStorage::recordNames()
{
    QFETCH(int, nodeId);
    QFETCH(int, endPointId);
    QFETCH(QString, name);
    JsonStorage storage;
    storage.setHomeId(0xC0FFEE01);
    // The spy is created after setHomeId(), so it records just what saveNodeData() emits.
    QSignalSpy saved(&storage, &JsonStorage::save);
    const QVariantMap record { { QStringLiteral("basic"), 4 } };
    storage.saveNodeData(quint8(nodeId), quint8(endPointId), record);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).toUInt(), 0xC0FFEE01u);
    // The signal carries the complete map, not the one changed record, so the receiver can write
    // the file from it alone.
    const QVariantMap all = saved.at(0).at(1).toMap();
    QCOMPARE(all.keys(), QStringList { name });
    QCOMPARE(all.value(name).toMap(), record);
    QCOMPARE(storage.nodeData(quint8(nodeId), quint8(endPointId)).toMap(), record);
    QVERIFY(!storage.nodeData(quint8(nodeId + 1), quint8(endPointId)).isValid());
}

void TestJsonStorage::nullRecordRemovesAndStillSaves()
{
    JsonStorage storage;
    storage.saveNodeData(5, 0, QVariantMap { { QStringLiteral("basic"), 1 } });
    storage.saveNodeData(5, 2, QVariantMap { { QStringLiteral("basic"), 2 } });
    QSignalSpy saved(&storage, &JsonStorage::save);
    // An invalid QVariant means removal. The record of end point 2 goes, the one of the node
    // stays, and the shorter map is still saved so that the file follows.
    storage.saveNodeData(5, 2, QVariant());
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(1).toMap().keys(), QStringList { QStringLiteral("nodeData-5") });
    QVERIFY(!storage.nodeData(5, 2).isValid());
    QVERIFY(storage.nodeData(5, 0).isValid());
}

void TestJsonStorage::setHomeIdRequestsAndLoadsBeforeReturning()
{
    JsonStorage storage;
    QVariantMap file { { QStringLiteral("nodeData-3"), QVariantMap { { QStringLiteral("basic"), 4 } } } };
    int requests = 0;
    // The connection is direct, so the slot runs inside setHomeId(). By then the new id must
    // already be in place, or load() would refuse the map as one with a foreign id.
    connect(&storage, &JsonStorage::request, &storage, [&](uint homeId) {
        ++requests;
        QCOMPARE(homeId, 0x01020304u);
        storage.load(homeId, file);
    });
    storage.setHomeId(0x01020304);
    QCOMPARE(requests, 1);
    QCOMPARE(storage.homeId(), 0x01020304u);
    // Read right after setHomeId() with no event loop in between, so the records must be there
    // when it returns.
    QCOMPARE(storage.nodeData(3, 0).toMap().value(QStringLiteral("basic")).toInt(), 4);
}

void TestJsonStorage::loadWithForeignHomeIdChangesNothing()
{
    JsonStorage storage;
    storage.setHomeId(7);
    storage.saveNodeData(2, 0, QVariantMap { { QStringLiteral("basic"), 3 } });
    QTest::ignoreMessage(QtDebugMsg, "JsonStorage::load / wrong ID");
    // The map is empty on purpose: if it were taken over, the record of node 2 would be gone.
    storage.load(8, QVariantMap {});
    QCOMPARE(storage.nodeData(2, 0).toMap().value(QStringLiteral("basic")).toInt(), 3);
    // The right home id replaces the whole map.
    storage.load(7, QVariantMap { { QStringLiteral("nodeData-9"), QVariantMap {} } });
    QVERIFY(!storage.nodeData(2, 0).isValid());
    // An empty record is still a valid one, unlike a missing record.
    QVERIFY(storage.nodeData(9, 0).isValid());
}

void TestJsonStorage::controllerRecordAndFlush()
{
    JsonStorage storage;
    storage.setHomeId(11);
    QSignalSpy saved(&storage, &JsonStorage::save);
    const QVariantMap key { { QStringLiteral("networkKey"),
        QStringLiteral("00112233445566778899aabbccddeeff") } };
    storage.saveControllerData(152, key);
    QCOMPARE(saved.count(), 1);
    // Controller records share the map with the node records and are told apart by the prefix of
    // the key.
    QCOMPARE(saved.at(0).at(1).toMap().value(QStringLiteral("controllerData-152")).toMap(), key);
    QCOMPARE(storage.controllerData(152).toMap(), key);
    QVERIFY(!storage.controllerData(153).isValid());
    // flush() emits the same id and map again although nothing has changed since the last save.
    storage.flush();
    QCOMPARE(saved.count(), 2);
    QCOMPARE(saved.at(1).at(0).toUInt(), 11u);
    QCOMPARE(saved.at(1).at(1), saved.at(0).at(1));
}

void TestJsonStorage::recordMapSurvivesJsonRoundTrip()
{
    JsonStorage storage;
    storage.setHomeId(1);
    QSignalSpy saved(&storage, &JsonStorage::save);
    // The record holds the values that JSON could bend: a negative number, a false and two null
    // entries.
    const QVariantMap record { { QStringLiteral("basic"), 4 },
        { QStringLiteral("commandClasses"),
            QVariantList { QVariantMap { { QStringLiteral("id"), 0x25 }, { QStringLiteral("version"), -1 },
                { QStringLiteral("secure"), false }, { QStringLiteral("handler"), QVariant() },
                { QStringLiteral("specificHandler"), QVariant() } } } } };
    storage.saveNodeData(4, 1, record);
    // Takes the same way as a real file, from map to JSON text and back, but without touching the
    // disk.
    const QByteArray json = QJsonDocument::fromVariant(saved.last().at(1)).toJson();
    JsonStorage reread;
    reread.setHomeId(1);
    reread.load(1, QJsonDocument::fromJson(json).toVariant());
    const QVariantMap back = reread.nodeData(4, 1).toMap();
    QCOMPARE(back.value(QStringLiteral("basic")).toInt(), 4);
    // value(0) gives an invalid variant for an empty list, so a lost list fails the checks below
    // instead of crashing.
    const QVariantMap cls = back.value(QStringLiteral("commandClasses")).toList().value(0).toMap();
    // JSON has one number type, so integers may come back as doubles; the test converts before it
    // compares.
    QCOMPARE(cls.value(QStringLiteral("id")).toInt(), 0x25);
    QCOMPARE(cls.value(QStringLiteral("version")).toInt(), -1);
    // A null value must keep its key in the map and not drop out on the way.
    QVERIFY(cls.contains(QStringLiteral("handler")));
}

void TestJsonStorage::fileName_data()
{
    QTest::addColumn<uint>("homeId");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << 12345u << QStringLiteral("/data/meshlink-12345.txt");
    // 0xC0DE0001 is 3235774465 as an unsigned number; printed as a signed one it would be
    // -1059192831 and name another file.
    QTest::newRow("highest bit set: positive")
        << 0xC0DE0001u << QStringLiteral("/data/meshlink-3235774465.txt");
}

void TestJsonStorage::fileName()
{
    QFETCH(uint, homeId);
    QFETCH(QString, name);
    QCOMPARE(JsonStorage::fileName(QStringLiteral("/data"), homeId), name);
}

void TestJsonStorage::fileRoundTripOwnerOnly()
{
    QTemporaryDir dir;
    const QString path = JsonStorage::fileName(dir.path(), 7);
    // An existing file that others could read is tightened when it is written.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("{}");
    old.close();
    // The old file is made readable for others, so the test would notice if writing just kept the
    // permissions it finds.
    QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    const QVariantMap records { { QStringLiteral("nodeData-5"),
                                    QVariantMap { { QStringLiteral("basic"), 4 } } },
        { QStringLiteral("controllerData-152"),
            QVariantMap { { QStringLiteral("networkKey"), QStringLiteral("secret:meshlink-s0-1") } } } };
    QVERIFY(JsonStorage::writeFile(path, records));
    const QFileDevice::Permissions permissions = QFile(path).permissions();
    QVERIFY(permissions.testFlag(QFileDevice::ReadOwner) && permissions.testFlag(QFileDevice::WriteOwner));
    // Neither group nor others may read or write the file, since it can hold the network key.
    QVERIFY(!(permissions
        & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther)));
    // The expected map makes the same trip through JSON, so that number types match on both sides.
    QCOMPARE(JsonStorage::readFile(path).toMap(), QJsonDocument::fromVariant(records).toVariant().toMap());
    // The directory holds the store alone: writing leaves no temporary or backup file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("meshlink-7.txt") });
}

void TestJsonStorage::missingFileReadsNothing()
{
    QTemporaryDir dir;
    const QString path = JsonStorage::fileName(dir.path(), 8);
    QVERIFY(!JsonStorage::readFile(path).isValid());
    // Reading must not create the file, and a missing one is not set aside either.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void TestJsonStorage::unparsableFileMovedAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("cut short") << QByteArray("{\"nodeData-5\": {\"basic\": 4");
    QTest::newRow("not json") << QByteArray("nodeData-5 basic 4");
    // This is valid JSON, but the store needs an object at the top level, so it counts as damaged
    // too.
    QTest::newRow("array") << QByteArray("[1, 2]");
    QTest::newRow("empty") << QByteArray();
}

void TestJsonStorage::unparsableFileMovedAside()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = JsonStorage::fileName(dir.path(), 9);
    auto writeRaw = [&path](const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // The marker text tells a missing file from an empty one, which matters for the empty row.
    auto readRaw = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    QVERIFY(writeRaw(content));
    // The pattern ends in .bad, so the warning has to name the place where the file went.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^JsonStorage::readFile / .*\\.bad$")));
    QVERIFY(!JsonStorage::readFile(path).isValid());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(readRaw(path + QStringLiteral(".bad")), content);
    // The next save starts a new file; the damaged one stays where it was put.
    QVERIFY(JsonStorage::writeFile(path, QVariantMap { { QStringLiteral("nodeData-1"), QVariantMap() } }));
    // Checked again after the write to show that saving does not touch the file set aside.
    QCOMPARE(readRaw(path + QStringLiteral(".bad")), content);
    // A second damaged file never replaces the first one set aside.
    QVERIFY(writeRaw("second"));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^JsonStorage::readFile / .*\\.bad\\.2$")));
    QVERIFY(!JsonStorage::readFile(path).isValid());
    QCOMPARE(readRaw(path + QStringLiteral(".bad")), content);
    QCOMPARE(readRaw(path + QStringLiteral(".bad.2")), QByteArray("second"));
}

void TestJsonStorage::storeFileThatIsNoRegularFileSetAside_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("link to a store elsewhere") << false;
    QTest::newRow("FIFO") << true;
}

void TestJsonStorage::storeFileThatIsNoRegularFileSetAside()
{
    QFETCH(bool, fifo);
    QTemporaryDir dir;
    const QString path = JsonStorage::fileName(dir.path(), 9);
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    const QByteArray targetBytes("{\"nodeData-5\": {\"basic\": 4}}");
    if (fifo) {
        // A FIFO without a writer blocks a plain open for reading, so the reader has to look at
        // the kind of file before it opens it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(targetBytes) == targetBytes.size());
        f.close();
        // The target gets a permission that the store would remove from its own file, so a change
        // made through the link would show.
        QVERIFY(QFile::setPermissions(
            target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        QVERIFY(QFile::link(target, path));
    }
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^JsonStorage::readFile / .*\\.bad$")));
    {
        // A read that waited on the FIFO is released after the bound and fails the row.
        FifoGuard guard({ path }, 10000);
        // The target holds valid records, yet the result is invalid: a link is not followed even
        // when it leads to a usable store.
        QVERIFY(!JsonStorage::readFile(path).isValid());
        // finish() must give false here, meaning that the guard did not have to release a waiting
        // read.
        QVERIFY(!guard.finish());
    }
    // The entry itself is moved: what lies under .bad is still the FIFO or the link, not a copy of
    // the target.
    QCOMPARE(DataFiles::kindAt(path + QStringLiteral(".bad")), fifo ? mode_t(S_IFIFO) : mode_t(S_IFLNK));
    QVERIFY(JsonStorage::writeFile(path, QVariantMap { { QStringLiteral("nodeData-1"), QVariantMap() } }));
    // With the old entry out of the way, the write creates a regular file under the name and does
    // not go through a link.
    QCOMPARE(DataFiles::kindAt(path), mode_t(S_IFREG));
    // Qt keeps permissions as hex digits for owner, user, group and other. The mask 0x0777 drops
    // the owner digit, and what is left must be read and write for the user alone.
    QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    if (!fifo) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Neither reading nor writing under the link's name may alter the file it pointed to.
        QCOMPARE(f.readAll(), targetBytes);
        // The user flags appear next to the owner flags because on Unix Qt reports the rights of
        // the current user as well, and this user owns the file.
        QCOMPARE(f.permissions(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::ReadUser
                | QFileDevice::WriteUser);
    }
}

QTEST_GUILESS_MAIN(TestJsonStorage)
#include "tst_jsonstorage.moc"
