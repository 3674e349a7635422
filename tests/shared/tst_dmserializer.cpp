#include "shared/dmserializer.h"
#include "shared/luavariable.h"
#include "shared/plugindevice.h"
#include "shared/streamhelpers.h"

#include <QJsonDocument>
#include <QTest>

using namespace Nortavex;

namespace
{

ComponentPtr sampleComponent()
{
    ComponentPtr component(new Component);
    component->setId(1);
    component->setName(QStringLiteral("Remote"));
    component->setInternalId(QStringLiteral("ir-1"));
    component->setConfig(QStringLiteral("{\"k\":1}"));
    component->setPluginId(quint64(1) << 40);
    component->setEnabled(false);
    for (int d = 0; d < 2; ++d) {
        auto device = new Device(component.data());
        device->setId(10 + d);
        device->setName(QStringLiteral("Device %1").arg(d));
        device->setComponentId(1);
        device->setSortOrder(-d);
        device->setDevTemplate(QStringLiteral("TV"));
        device->setLocationId(5);
        device->setStatus(Device::ERROR);
        for (int c = 0; c < 3; ++c) {
            auto control = new Control(device);
            control->setId(100 + d * 10 + c);
            control->setName(QStringLiteral("Button %1").arg(c));
            control->setDeviceId(device->id());
            control->setDtype(Control::CCF);
            control->setDconfig(QStringLiteral("{}"));
            control->setValue(QStringLiteral("ü%1").arg(c));
            control->setSortOrder(c);
        }
    }
    return component;
}

void compareControls(const Control& a, const Control& b)
{
    QCOMPARE(a.id(), b.id());
    QCOMPARE(a.name(), b.name());
    QCOMPARE(a.internalId(), b.internalId());
    QCOMPARE(a.config(), b.config());
    QCOMPARE(a.deviceId(), b.deviceId());
    QCOMPARE(a.dtype(), b.dtype());
    QCOMPARE(a.dconfig(), b.dconfig());
    QCOMPARE(a.value(), b.value());
    QCOMPARE(a.sortOrder(), b.sortOrder());
}

void compareDevices(const Device& a, const Device& b)
{
    QCOMPARE(a.id(), b.id());
    QCOMPARE(a.name(), b.name());
    QCOMPARE(a.componentId(), b.componentId());
    QCOMPARE(a.enabled(), b.enabled());
    QCOMPARE(a.sortOrder(), b.sortOrder());
    QCOMPARE(a.devTemplate(), b.devTemplate());
    QCOMPARE(a.locationId(), b.locationId());
    QCOMPARE(a.status(), b.status());
    const auto ac = a.controls();
    const auto bc = b.controls();
    QCOMPARE(ac.size(), bc.size());
    for (int i = 0; i < ac.size(); ++i)
        compareControls(*ac.at(i), *bc.at(i));
}

void compareComponents(const Component& a, const Component& b)
{
    QCOMPARE(a.id(), b.id());
    QCOMPARE(a.name(), b.name());
    QCOMPARE(a.internalId(), b.internalId());
    QCOMPARE(a.config(), b.config());
    QCOMPARE(a.pluginId(), b.pluginId());
    QCOMPARE(a.enabled(), b.enabled());
    const auto ad = a.findDevices(QString());
    const auto bd = b.findDevices(QString());
    QCOMPARE(ad.size(), bd.size());
    for (int i = 0; i < ad.size(); ++i)
        compareDevices(*ad.at(i), *bd.at(i));
}

template <typename T> QByteArray toBytes(const T& value)
{
    QByteArray bytes;
    auto stream = makeStream(bytes, QIODevice::WriteOnly);
    *stream << value;
    return bytes;
}

} // namespace

class tst_DMSerializer : public QObject
{
    Q_OBJECT
private slots:
    void componentRecordRoundTrip()
    {
        ComponentPtr original = sampleComponent();
        ComponentList list { original, ComponentPtr(), sampleComponent() };
        const QByteArray bytes = toBytes(list);
        auto stream = makeStream(const_cast<QByteArray&>(bytes), QIODevice::ReadOnly);
        ComponentList back;
        *stream >> back;
        QCOMPARE(stream->status(), QDataStream::Ok);
        QVERIFY(stream->atEnd());
        QCOMPARE(back.size(), 3);
        QVERIFY(!back.at(1)); // a null entry stays null
        compareComponents(*back.at(0), *original);
        compareComponents(*back.at(2), *original);
    }

    void recordsReadBackToBack()
    {
        ComponentPtr component = sampleComponent();
        DevicePtr device(new Device(*component->findDevice(10)));
        ControlPtr control(new Control(*component->findDevice(10)->controls().at(0)));
        LocationPtr location(new Location(3, QStringLiteral("Kitchen")));
        QByteArray bytes;
        {
            auto out = makeStream(bytes, QIODevice::WriteOnly);
            *out << device << control << location << QList<LocationPtr> { location };
        }
        auto in = makeStream(bytes, QIODevice::ReadOnly);
        DevicePtr deviceBack;
        ControlPtr controlBack;
        LocationPtr locationBack;
        QList<LocationPtr> locations;
        *in >> deviceBack >> controlBack >> locationBack >> locations;
        QCOMPARE(in->status(), QDataStream::Ok);
        compareDevices(*deviceBack, *device);
        compareControls(*controlBack, *control);
        QCOMPARE(locationBack->id(), quint64(3));
        QCOMPARE(locationBack->name(), QStringLiteral("Kitchen"));
        QCOMPARE(locations.size(), 1);
    }

    void jsonRoundTrip()
    {
        ComponentPtr original = sampleComponent();
        const QByteArray text = QJsonDocument(DMSerializer::toJson(*original)).toJson();
        ComponentPtr back = DMSerializer::componentFromJson(QJsonDocument::fromJson(text).object());
        QVERIFY(back);
        compareComponents(*back, *original);
        LocationPtr location
            = DMSerializer::locationFromJson(DMSerializer::toJson(Location(9, QStringLiteral("Hall"))));
        QVERIFY(location);
        QCOMPARE(location->name(), QStringLiteral("Hall"));
        QVERIFY(!DMSerializer::componentFromJson(
            QJsonObject { { QStringLiteral("name"), QStringLiteral("no id") } }));
        QVERIFY(!DMSerializer::componentFromJson(
            QJsonObject { { QStringLiteral("id"), QStringLiteral("abc") } }));
    }

    void hostileBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = toBytes(ComponentList { sampleComponent() });
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated count") << good.left(2);
        QTest::newRow("truncated record") << good.left(good.size() / 2);
        QTest::newRow("last byte missing") << good.left(good.size() - 1);
        QTest::newRow("huge list count") << QByteArray::fromHex("ffffffff");
        QTest::newRow("huge child count") << QByteArray::fromHex("00000001"
                                                                 "00"
                                                                 "0000000000000001"
                                                                 "ffffffff"
                                                                 "ffffffff"
                                                                 "ffffffff"
                                                                 "0000000000000000"
                                                                 "01"
                                                                 "7fffffff");
        QTest::newRow("wrong record tag") << QByteArray::fromHex("00000001"
                                                                 "03");
        QTest::newRow("huge string") << QByteArray::fromHex("00000001"
                                                            "00"
                                                            "0000000000000001"
                                                            "7ffffffe");
        QTest::newRow("odd string length") << QByteArray::fromHex("00000001"
                                                                  "00"
                                                                  "0000000000000001"
                                                                  "00000003");
        QByteArray badStatus = good;
        // The first device's status sits after a fixed layout; flip bytes across the record instead.
        for (int i = 20; i < badStatus.size(); i += 7)
            badStatus[i] = char(0xff);
        QTest::newRow("flipped bytes") << badStatus;
    }

    void hostileBytes()
    {
        QFETCH(QByteArray, bytes);
        auto stream = makeStream(bytes, QIODevice::ReadOnly);
        ComponentList list;
        *stream >> list;
        if (stream->status() != QDataStream::Ok)
            QVERIFY(list.isEmpty());
    }

    void invalidStatusRefused()
    {
        DevicePtr device(new Device);
        device->setId(1);
        QByteArray bytes = toBytes(device);
        // The status is the last field before the control count: patch it to 9.
        bytes[bytes.size() - 5] = 9;
        auto stream = makeStream(bytes, QIODevice::ReadOnly);
        DevicePtr back;
        *stream >> back;
        QVERIFY(!back);
        QVERIFY(stream->status() != QDataStream::Ok);
    }

    void luaVariablesRoundTrip()
    {
        LuaVariablePtr table(new LuaVariable(
            LuaVariable::Table, LuaVariable::Table, QStringLiteral("t"), QString(), QStringLiteral("_G.t")));
        LuaVariable::addChild(table,
            LuaVariablePtr(new LuaVariable(LuaVariable::Number, LuaVariable::Number, QStringLiteral("b"),
                QStringLiteral("2"), QStringLiteral("_G.t.b"))));
        LuaVariable::addChild(table,
            LuaVariablePtr(new LuaVariable(LuaVariable::String, LuaVariable::String, QStringLiteral("A"),
                QStringLiteral("x"), QStringLiteral("_G.t.A"))));
        QByteArray bytes = toBytes(QList<LuaVariablePtr> { table, LuaVariablePtr() });
        auto stream = makeStream(bytes, QIODevice::ReadOnly);
        QList<LuaVariablePtr> back;
        *stream >> back;
        QCOMPARE(stream->status(), QDataStream::Ok);
        QCOMPARE(back.size(), 2);
        QVERIFY(!back.at(1));
        QCOMPARE(back.at(0)->fullname(), QStringLiteral("_G.t"));
        QCOMPARE(back.at(0)->valueType(), LuaVariable::Table);
        QCOMPARE(back.at(0)->children().size(), 2);
        QCOMPARE(back.at(0)->children().at(0)->parent(), back.at(0));
        back.at(0)->sortChildren(Qt::AscendingOrder, true, false);
        QCOMPARE(back.at(0)->children().at(0)->key(), QStringLiteral("A"));
        back.at(0)->sortChildren(Qt::DescendingOrder, false, true);
        QCOMPARE(back.at(0)->children().at(0)->value(), QStringLiteral("x"));
        back.at(0)->clearChildren();
        QVERIFY(back.at(0)->children().isEmpty());

        QByteArray hostile = QByteArray::fromHex("00000001"
                                                 "01"
                                                 "00000004"
                                                 "00000004"
                                                 "ffffffffffffffffffffffff"
                                                 "ffffffff");
        auto bad = makeStream(hostile, QIODevice::ReadOnly);
        *bad >> back;
        QVERIFY(back.isEmpty());
    }

    void pluginDevicesRoundTrip()
    {
        PluginDevicePtr device(new PluginDevice);
        device->setId(-5);
        device->setName(QStringLiteral("Timer"));
        device->setDescription(QStringLiteral("Named timers"));
        device->setEnabled(true);
        device->setHasComponent(true);
        QByteArray bytes = toBytes(QList<PluginDevicePtr> { device });
        auto stream = makeStream(bytes, QIODevice::ReadOnly);
        QList<PluginDevicePtr> back;
        *stream >> back;
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.at(0)->id(), -5);
        QCOMPARE(back.at(0)->name(), QStringLiteral("Timer"));
        QCOMPARE(back.at(0)->description(), QStringLiteral("Named timers"));
        QVERIFY(back.at(0)->enabled());
        QVERIFY(back.at(0)->hasComponent());
        PluginDevice copy(*back.at(0), this);
        QCOMPARE(copy.parent(), this);
        QCOMPARE(copy.name(), QStringLiteral("Timer"));
        copy.setParent(nullptr);

        QByteArray truncated = bytes.left(bytes.size() - 1);
        auto bad = makeStream(truncated, QIODevice::ReadOnly);
        *bad >> back;
        QVERIFY(back.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_DMSerializer)
#include "tst_dmserializer.moc"
