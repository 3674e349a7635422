/*
 * Exercises the store that holds locations, components, devices and controls under numeric ids:
 * lookup by path, id assignment, saving and loading as JSON, and removal of locations. Several
 * tests start from Fixture, which fills a fresh storage and records the ids it handed out, so that
 * expectations can name a control as "A.Lamp.Power" rather than by number. Locations have to be
 * added before components, because devices refer to them by id. Each test builds its own storage,
 * so changes made in one do not reach another.
 */
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include "shared/devicemanagerstorage.h"

using namespace Nortavex;

namespace
{

// Two components, five controls, two locations; names chosen so that wildcards matter:
//   A: Lamp (Living): Power, Level; Sensor (Kitchen): Power; Remote (none): Button
//   B: Lamp (Kitchen): Power
struct Fixture {
    DeviceManagerStorage storage;
    QHash<QString, quint64> ids; // "component.device.control" -> id

    Fixture()
    {
        // The location ids are needed by the layouts below, so the locations come first. Their
        // order also matters to removingLocationMovesDevices, which picks them by index.
        const quint64 living = storage.addLocation(QStringLiteral("Living"));
        const quint64 kitchen = storage.addLocation(QStringLiteral("Kitchen"));
        addComponent(QStringLiteral("A"),
            { { QStringLiteral("Lamp"), living, { QStringLiteral("Power"), QStringLiteral("Level") } },
                { QStringLiteral("Sensor"), kitchen, { QStringLiteral("Power") } },
                { QStringLiteral("Remote"), 0, { QStringLiteral("Button") } } });
        addComponent(
            QStringLiteral("B"), { { QStringLiteral("Lamp"), kitchen, { QStringLiteral("Power") } } });
    }

    // Short form of a device for the brace lists above. A location of 0 means the device stands in
    // no location.
    struct DeviceLayout {
        QString name;
        quint64 location;
        QStringList controls;
    };

    // Builds a description tree on the stack, has the storage make its own objects from it, and
    // then records the ids of those stored objects. The devices and controls created here belong
    // to the description through their parent and are destroyed with it, so the ids must be read
    // from the object that insertComponent returns.
    void addComponent(const QString& name, const QList<DeviceLayout>& devices)
    {
        Component description;
        description.setName(name);
        description.setPluginId(77);
        for (const DeviceLayout& layout : devices) {
            auto device = new Device(&description);
            device->setName(layout.name);
            device->setLocationId(layout.location);
            for (const QString& control : layout.controls) {
                auto c = new Control(device);
                c->setName(control);
                // Gives every control a value that tells it apart, such as "ALampLevel", which
                // readsAndStatus looks for.
                c->setValue(name + layout.name + control);
            }
        }
        Component* stored = storage.insertComponent(description);
        QVERIFY(stored);
        // An empty search text makes findDevices return all devices.
        for (Device* d : stored->findDevices(QString()))
            for (Control* c : d->controls())
                ids.insert(name + "." + d->name() + "." + c->name(), c->id());
    }

    // Keeps the order of the keys, so comparing the result with a lookup also checks the order of
    // that lookup. An unknown key yields 0, which is not an id the storage hands out.
    QList<quint64> idsOf(const QStringList& keys) const
    {
        QList<quint64> result;
        for (const QString& key : keys)
            result << ids.value(key);
        return result;
    }
};

} // namespace

class TestDeviceManagerStorage : public QObject
{
    Q_OBJECT
private slots:
    void pathLookup_data();
    void pathLookup();
    void controlPathRoundTrip();
    void readsAndStatus();
    void idsAreSequentialAndNeverReused();
    void persistsAndReloads();
    void refusesBadStores_data();
    void refusesBadStores();
    void idsStayBelowLimit();
    void removingLocationMovesDevices();
};

// A path has exactly three segments: location, device and control. The valid column is about this
// form only: a well-formed path that matches nothing is still valid and gives an empty list.
void TestDeviceManagerStorage::pathLookup_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("exact") << "Living///Lamp///Power" << true << QStringList { "A.Lamp.Power" };
    QTest::newRow("any location") << "*///Lamp///Power" << true
                                  << QStringList { "A.Lamp.Power", "B.Lamp.Power" };
    QTest::newRow("every power in storage order")
        << "*///*///Power" << true << QStringList { "A.Lamp.Power", "A.Sensor.Power", "B.Lamp.Power" };
    QTest::newRow("one location") << "Kitchen///*///*" << true
                                  << QStringList { "A.Sensor.Power", "B.Lamp.Power" };
    // An empty first segment selects only devices without a location, whereas "*" selects devices
    // in any location or none.
    QTest::newRow("no location") << "///Remote///Button" << true << QStringList { "A.Remote.Button" };
    QTest::newRow("everything") << "*///*///*" << true
                                << QStringList { "A.Lamp.Power", "A.Lamp.Level", "A.Sensor.Power",
                                       "A.Remote.Button", "B.Lamp.Power" };
    QTest::newRow("case matters") << "living///lamp///power" << true << QStringList {};
    QTest::newRow("no match") << "Garage///*///*" << true << QStringList {};
    // "La*" is compared as literal text, so it does not find Lamp.
    QTest::newRow("wildcard is whole segment only") << "*///La*///Power" << true << QStringList {};
    QTest::newRow("two segments") << "Living///Lamp" << false << QStringList {};
    QTest::newRow("four segments") << "a///b///c///d" << false << QStringList {};
    QTest::newRow("plain id") << "12" << false << QStringList {};
    QTest::newRow("empty") << "" << false << QStringList {};
}

void TestDeviceManagerStorage::pathLookup()
{
    QFETCH(QString, path);
    QFETCH(bool, valid);
    QFETCH(QStringList, expected);
    Fixture f;
    // The 999 must be gone afterwards in every row, which shows that the lookup replaces the list
    // instead of appending to it, even when it refuses the path.
    QList<quint64> ids { 999 };
    QCOMPARE(f.storage.getControlIdsByPath(path, ids), valid);
    QCOMPARE(ids, f.idsOf(expected));
}

void TestDeviceManagerStorage::controlPathRoundTrip()
{
    Fixture f;
    QCOMPARE(f.storage.controlPath(f.ids.value("A.Remote.Button")), QStringLiteral("///Remote///Button"));
    QCOMPARE(f.storage.controlPath(f.ids.value("B.Lamp.Power")), QStringLiteral("Kitchen///Lamp///Power"));
    QVERIFY(f.storage.controlPath(424242).isEmpty());
    for (quint64 id : f.ids) {
        // A path is made of names and not ids, so several controls could share one. The test
        // therefore asks only that the original id is among the results.
        QList<quint64> ids;
        QVERIFY(f.storage.getControlIdsByPath(f.storage.controlPath(id), ids));
        QVERIFY(ids.contains(id));
    }
}

void TestDeviceManagerStorage::readsAndStatus()
{
    Fixture f;
    const quint64 level = f.ids.value("A.Lamp.Level");
    // The placeholder text shows whether the call wrote to its output: a failed read has to leave
    // it as it was.
    QString value = QStringLiteral("untouched");
    QVERIFY(f.storage.getControlValue(level, value));
    QCOMPARE(value, QStringLiteral("ALampLevel"));
    value = QStringLiteral("untouched");
    QVERIFY(!f.storage.getControlValue(424242, value));
    QCOMPARE(value, QStringLiteral("untouched"));

    // Starts from a value other than the expected UNKNOWN, so the comparison proves that the call
    // filled it in.
    Device::Status status = Device::OK;
    QVERIFY(f.storage.getDeviceStatusOfControl(level, status));
    QCOMPARE(status, Device::UNKNOWN);
    // Changes the stored device itself, and the next read by control id has to see the new status
    // at once.
    f.storage.control(level)->device()->setStatus(Device::ERROR);
    QVERIFY(f.storage.getDeviceStatusOfControl(level, status));
    QCOMPARE(status, Device::ERROR);
    // A device id is not a control id.
    QVERIFY(!f.storage.getDeviceStatusOfControl(f.storage.control(level)->deviceId(), status));
}

// One counter serves all kinds of object, with a parent numbered before its children: component 1,
// device 2, control 3. Removing control 3 does not free its number, so the next control gets 4.
void TestDeviceManagerStorage::idsAreSequentialAndNeverReused()
{
    DeviceManagerStorage storage;
    Component description;
    auto device = new Device(&description);
    new Control(device);
    Component* first = storage.insertComponent(description);
    QVERIFY(first);
    QCOMPARE(first->id(), quint64(1));
    Device* d = first->findDevices(QString()).value(0);
    QCOMPARE(d->id(), quint64(2));
    QCOMPARE(d->componentId(), quint64(1));
    QCOMPARE(d->controls().value(0)->id(), quint64(3));
    QCOMPARE(d->controls().value(0)->deviceId(), quint64(2));

    QVERIFY(storage.removeControl(3));
    QVERIFY(!storage.control(3));
    Control control;
    // The target device is given by id, since the description itself has no parent.
    Control* again = storage.insertControl(control, 2);
    QCOMPARE(again->id(), quint64(4));
    QVERIFY(!storage.insertControl(control, 999)); // unknown device
    // Removing the component takes its device and the control below it along.
    QVERIFY(storage.removeComponent(1));
    QVERIFY(!storage.device(2));
    QVERIFY(!storage.control(4));
    // The id is 5 and not 6, so the refused insert into device 999 used up no number.
    QCOMPARE(storage.insertComponent(description)->id(), quint64(5));
}

void TestDeviceManagerStorage::persistsAndReloads()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("dm.json");
    QByteArray written;
    quint64 next = 0;
    {
        // The inner block destroys the first storage before the reload, so what is checked later
        // can come only from the file.
        Fixture f;
        f.storage.control(f.ids.value("A.Lamp.Level"))->setValue(QStringLiteral("55"));
        // This control holds the last id handed out. A reload that derived its counter from the
        // highest remaining id would give that number out again, which the nextId comparison below
        // would expose.
        QVERIFY(f.storage.removeControl(f.ids.value("B.Lamp.Power")));
        QVERIFY(f.storage.save(file));
        next = f.storage.nextId();
        written = QJsonDocument(f.storage.toJson()).toJson();
    }
    const QFileDevice::Permissions permissions = QFile::permissions(file);
    QVERIFY(permissions.testFlag(QFileDevice::ReadOwner) && permissions.testFlag(QFileDevice::WriteOwner));
    // Nobody but the owner: no group or other bits.
    QCOMPARE(int(permissions & 0x0077), 0);

    DeviceManagerStorage reloaded;
    QVERIFY(reloaded.load(file));
    // Comparing the whole JSON text covers ids, names, values and locations in one step.
    QCOMPARE(QJsonDocument(reloaded.toJson()).toJson(), written);
    QCOMPARE(reloaded.nextId(), next);
    QList<quint64> ids;
    // Finding the control by its path also shows that the link from device to location was
    // restored.
    QVERIFY(reloaded.getControlIdsByPath(QStringLiteral("Living///Lamp///Level"), ids));
    QCOMPARE(ids.size(), 1);
    QString value;
    QVERIFY(reloaded.getControlValue(ids.first(), value));
    QCOMPARE(value, QStringLiteral("55"));

    // A missing file is an empty store.
    DeviceManagerStorage empty;
    QVERIFY(empty.load(dir.filePath("none.json")));
    QVERIFY(empty.components().isEmpty());
}

// Each row is refused for a different reason, from text that does not parse to objects with
// unusable ids. Ids are written as decimal strings.
void TestDeviceManagerStorage::refusesBadStores_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not json") << QByteArray("{ nope");
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("other format") << QByteArray(R"({"format":"x","version":1})");
    QTest::newRow("newer version") << QByteArray(R"({"format":"zandor.devicemanager","version":2})");
    // The clash is between a component and its own device: ids must be unique across kinds, not
    // just within one.
    QTest::newRow("duplicate ids") << QByteArray(R"({"format":"zandor.devicemanager","version":1,
        "components":[{"id":"1","devices":[{"id":"1"}]}]})");
    QTest::newRow("component without id") << QByteArray(R"({"format":"zandor.devicemanager","version":1,
        "components":[{"name":"x"}]})");
    // 0 is reserved for "no location", so it cannot be the id of a stored one.
    QTest::newRow("location id zero") << QByteArray(R"({"format":"zandor.devicemanager","version":1,
        "locations":[{"id":"0","name":"x"}]})");
}

void TestDeviceManagerStorage::refusesBadStores()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = dir.filePath("dm.json");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
    // Closing writes out buffered data, so that load finds the complete content when it opens the
    // file by name.
    out.close();
    // The storage is filled before the load, so the checks show that a refused file leaves it
    // empty and does not keep the earlier content.
    Fixture f;
    QVERIFY(!f.storage.load(file));
    QVERIFY(f.storage.components().isEmpty());
    QVERIFY(f.storage.locations().isEmpty());
}

void TestDeviceManagerStorage::idsStayBelowLimit()
{
    DeviceManagerStorage storage;
    // A store whose counter was lowered by hand still never hands out a stored id.
    QVERIFY(storage.fromJson(QJsonDocument::fromJson(R"({"format":"zandor.devicemanager","version":1,
        "nextId":"1","components":[{"id":"40","devices":[]}]})")
                                 .object()));
    // The stored id 40 outweighs the counter of 1 in the text, so the next id is 40 + 1.
    QCOMPARE(storage.nextId(), quint64(41));

    // Loads over the same storage, which drops component 40; the final size of 1 counts only the
    // component inserted below. The counter now stands at the highest permitted id, so exactly one
    // number is left.
    QVERIFY(storage.fromJson(QJsonDocument::fromJson(R"({"format":"zandor.devicemanager","version":1,
        "nextId":"2147483647"})")
                                 .object()));
    Component description;
    QCOMPARE(storage.insertComponent(description)->id(), DeviceManagerStorage::MaxId);
    // Once the ids have run out, inserting a component gives null and adding a location gives 0,
    // and nothing is added.
    QVERIFY(!storage.insertComponent(description));
    QCOMPARE(storage.addLocation(QStringLiteral("x")), quint64(0));
    QCOMPARE(storage.components().size(), 1);
}

void TestDeviceManagerStorage::removingLocationMovesDevices()
{
    Fixture f;
    const quint64 kitchen = f.storage.locations().at(1)->id();
    QList<quint64> moved;
    // The second argument is optional and receives one entry for each device that stood in the
    // location, here A's Sensor and B's Lamp.
    QVERIFY(f.storage.removeLocation(kitchen, &moved));
    QCOMPARE(moved.size(), 2);
    QVERIFY(!f.storage.removeLocation(kitchen));
    QList<quint64> ids;
    // Both devices now count as having no location. Remote has none either, but its only control
    // is Button, so it does not match.
    QVERIFY(f.storage.getControlIdsByPath(QStringLiteral("///*///Power"), ids));
    QCOMPARE(ids, f.idsOf({ "A.Sensor.Power", "B.Lamp.Power" }));
    // Devices refer to a location by id, so a rename changes their paths without touching them:
    // Lamp's two controls are found under Hall.
    QVERIFY(f.storage.renameLocation(f.storage.locations().at(0)->id(), QStringLiteral("Hall")));
    QVERIFY(f.storage.getControlIdsByPath(QStringLiteral("Hall///Lamp///*"), ids));
    QCOMPARE(ids.size(), 2);
}

QTEST_GUILESS_MAIN(TestDeviceManagerStorage)
#include "tst_devicemanagerstorage.moc"
