#include "meshlink/commandClass/alarm.h"
#include "meshlink/commandClass/association.h"
#include "meshlink/commandClass/basic.h"
#include "meshlink/commandClass/battery.h"
#include "meshlink/commandClass/clock.h"
#include "meshlink/commandClass/configuration.h"
#include "meshlink/commandClass/doorlock.h"
#include "meshlink/commandClass/manufacturerspecific.h"
#include "meshlink/commandClass/meter.h"
#include "meshlink/commandClass/multichannel.h"
#include "meshlink/commandClass/nodenaming.h"
#include "meshlink/commandClass/nooperation.h"
#include "meshlink/commandClass/security.h"
#include "meshlink/commandClass/sensorbinary.h"
#include "meshlink/commandClass/sensormultilevel.h"
#include "meshlink/commandClass/switchall.h"
#include "meshlink/commandClass/switchbinary.h"
#include "meshlink/commandClass/switchmultilevel.h"
#include "meshlink/commandClass/thermostatfanmode.h"
#include "meshlink/commandClass/thermostatfanstate.h"
#include "meshlink/commandClass/thermostatmode.h"
#include "meshlink/commandClass/thermostatoperatingstate.h"
#include "meshlink/commandClass/thermostatsetback.h"
#include "meshlink/commandClass/thermostatsetpoint.h"
#include "meshlink/commandClass/version.h"

#include <QtTest>

using namespace Meshlink::CommandClass;

namespace
{
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
} // namespace

class TestCommandClassCodecs : public QObject
{
    Q_OBJECT

private slots:
    void builders_data();
    void builders();
    void byteReports_data();
    void byteReports();
    void sizedValues_data();
    void sizedValues();
    void setpointReport_data();
    void setpointReport();
    void bitMasks_data();
    void bitMasks();
    void meterV2V3_data();
    void meterV2V3();
    void alarmReports();
    void versionClassReport_data();
    void versionClassReport();
    void securityClassList_data();
    void securityClassList();
    void clockTime_data();
    void clockTime();
    void multiChannel();
    void doorLockAndAssociation();
    void manufacturerSpecific();
};

void TestCommandClassCodecs::builders_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("nop") << NoOperation::nop() << hex("00");
    QTest::newRow("basic set") << Basic::set(0x63) << hex("20 01 63");
    QTest::newRow("basic get") << Basic::get() << hex("20 02");
    QTest::newRow("basic report") << Basic::report(0xFF) << hex("20 03 FF");
    QTest::newRow("binary switch set") << SwitchBinary::set(0xFF) << hex("25 01 FF");
    QTest::newRow("binary switch get") << SwitchBinary::get() << hex("25 02");
    QTest::newRow("multilevel switch set") << SwitchMultiLevel::set(0x32, 0x05) << hex("26 01 32 05");
    QTest::newRow("multilevel switch get") << SwitchMultiLevel::get() << hex("26 02");
    QTest::newRow("switch all set") << SwitchAll::set(0xFF) << hex("27 01 FF");
    QTest::newRow("switch all get") << SwitchAll::get() << hex("27 02");
    QTest::newRow("switch all on") << SwitchAll::on() << hex("27 04");
    QTest::newRow("switch all off") << SwitchAll::off() << hex("27 05");
    QTest::newRow("binary sensor supported") << SensorBinary::supportedGet() << hex("30 01");
    QTest::newRow("binary sensor get") << SensorBinary::get() << hex("30 02");
    QTest::newRow("binary sensor get type") << SensorBinary::get(0x0C) << hex("30 02 0C");
    QTest::newRow("sensor supported") << SensorMultiLevel::supportedGet() << hex("31 01");
    QTest::newRow("sensor scale get") << SensorMultiLevel::supportedScaleGet(1) << hex("31 03 01");
    QTest::newRow("sensor get") << SensorMultiLevel::get() << hex("31 04");
    QTest::newRow("sensor get scale") << SensorMultiLevel::get(1, 0x07) << hex("31 04 01 18");
    QTest::newRow("meter get") << Meter::get() << hex("32 01");
    QTest::newRow("meter get v2") << Meter::getV2(0x07) << hex("32 01 18");
    QTest::newRow("meter get v3") << Meter::getV3(0x0F) << hex("32 01 38");
    QTest::newRow("meter supported") << Meter::supportedGet() << hex("32 03");
    QTest::newRow("meter reset") << Meter::reset() << hex("32 05");
    QTest::newRow("mode set") << ThermostatMode::set(0xE3) << hex("40 01 03");
    QTest::newRow("mode get") << ThermostatMode::get() << hex("40 02");
    QTest::newRow("mode supported") << ThermostatMode::supportedGet() << hex("40 04");
    QTest::newRow("operating state get") << ThermostatOperatingState::get() << hex("42 02");
    QTest::newRow("setpoint 21.5") << ThermostatSetpoint::set(1, 21.5, false)
                                   << hex("43 01 01 44 00 00 08 66");
    QTest::newRow("setpoint 19.99") << ThermostatSetpoint::set(1, 19.99, false)
                                    << hex("43 01 01 44 00 00 07 CE");
    QTest::newRow("setpoint 20.4 F") << ThermostatSetpoint::set(2, 20.4, true)
                                     << hex("43 01 02 4C 00 00 07 F7");
    QTest::newRow("setpoint -20.4") << ThermostatSetpoint::set(0x11, -20.4, false)
                                    << hex("43 01 01 44 FF FF F8 09");
    QTest::newRow("setpoint get") << ThermostatSetpoint::get(0x12) << hex("43 02 02");
    QTest::newRow("setpoint supported") << ThermostatSetpoint::supportedGet() << hex("43 04");
    QTest::newRow("fan mode off") << ThermostatFanMode::set(true, 0x13) << hex("44 01 83");
    QTest::newRow("fan mode on") << ThermostatFanMode::set(false, 0x01) << hex("44 01 01");
    QTest::newRow("fan mode plain") << ThermostatFanMode::set(0x92) << hex("44 01 02");
    QTest::newRow("fan mode get") << ThermostatFanMode::get() << hex("44 02");
    QTest::newRow("fan mode supported") << ThermostatFanMode::supportedGet() << hex("44 04");
    QTest::newRow("fan state get") << ThermostatFanState::get() << hex("45 02");
    QTest::newRow("setback set") << ThermostatSetback::set(0x05, 0x7A) << hex("47 01 01 7A");
    QTest::newRow("setback get") << ThermostatSetback::get() << hex("47 02");
    QTest::newRow("end point get") << MultiChannel::endPointGet() << hex("60 07");
    QTest::newRow("capability get") << MultiChannel::capabilityGet(0x82) << hex("60 09 02");
    QTest::newRow("encapsulate") << MultiChannel::encapsulate(0x81, true, 0x83, hex("25 01 FF"))
                                 << hex("60 0D 01 83 25 01 FF");
    QTest::newRow("encapsulate plain")
        << MultiChannel::encapsulate(0, false, 2, hex("25 02")) << hex("60 0D 00 02 25 02");
    QTest::newRow("door lock set") << DoorLock::operationSet(0xFF) << hex("62 01 FF");
    QTest::newRow("door lock get") << DoorLock::operationGet() << hex("62 02");
    QTest::newRow("config set 2") << Configuration::set(3, 300, 2, false) << hex("70 04 03 02 01 2C");
    QTest::newRow("config set 1 neg") << Configuration::set(7, -1, 1, false) << hex("70 04 07 01 FF");
    QTest::newRow("config set 4") << Configuration::set(9, 0x01020304, 4, false)
                                  << hex("70 04 09 04 01 02 03 04");
    QTest::newRow("config set size 3") << Configuration::set(3, 5, 3, true) << hex("70 04 03 83");
    QTest::newRow("config get") << Configuration::get(3) << hex("70 05 03");
    QTest::newRow("alarm get") << Alarm::get(1) << hex("71 04 01");
    QTest::newRow("alarm get v2") << Alarm::getV2(1, 6) << hex("71 04 01 06");
    QTest::newRow("alarm get v3") << Alarm::getV3(0, 6, 5) << hex("71 04 00 06 05");
    QTest::newRow("alarm get v3 all") << Alarm::getV3(0, 0xFF, 5) << hex("71 04 00 FF 00");
    QTest::newRow("alarm set") << Alarm::set(6, 0xFF) << hex("71 06 06 FF");
    QTest::newRow("alarm supported") << Alarm::supportedGet() << hex("71 07");
    QTest::newRow("manufacturer get") << ManufacturerSpecific::get() << hex("72 04");
    QTest::newRow("manufacturer report")
        << ManufacturerSpecific::report(0x0086, 0x0102, 0xA0B0) << hex("72 05 00 86 01 02 A0 B0");
    QTest::newRow("device specific") << ManufacturerSpecific::deviceSpecificReport(1, 1, hex("AA BB CC"))
                                     << hex("72 07 01 23 AA BB CC");
    QTest::newRow("device specific too long")
        << ManufacturerSpecific::deviceSpecificReport(1, 1, QByteArray(32, 'x')) << QByteArray();
    QTest::newRow("device specific 31") << ManufacturerSpecific::deviceSpecificReport(
        0x0F, 0, QByteArray(31, 'x')) << (hex("72 07 07 1F") + QByteArray(31, 'x'));
    QTest::newRow("name report") << NodeNaming::nameReport(0x09, "Hall") << hex("77 03 01 48 61 6C 6C");
    QTest::newRow("location report") << NodeNaming::locationReport(0, "") << hex("77 06 00");
    QTest::newRow("battery get") << Battery::get() << hex("80 02");
    QTest::newRow("clock report") << Clock::report(1, 8, 30) << hex("81 06 28 1E");
    QTest::newRow("association set") << Association::set(1, { 1, 5 }) << hex("85 01 01 01 05");
    QTest::newRow("association get") << Association::get(2) << hex("85 02 02");
    QTest::newRow("association report") << Association::report(1, 5, 0, { 1 }) << hex("85 03 01 05 00 01");
    QTest::newRow("association remove all") << Association::remove(3, {}) << hex("85 04 03");
    QTest::newRow("groupings get") << Association::groupingsGet() << hex("85 05");
    QTest::newRow("groupings report") << Association::groupingsReport(4) << hex("85 06 04");
    QTest::newRow("specific group get") << Association::specificGroupGet() << hex("85 0B");
    QTest::newRow("specific group report") << Association::specificGroupReport(2) << hex("85 0C 02");
    QTest::newRow("version get") << Version::get() << hex("86 11");
    QTest::newRow("version report") << Version::report(3, 4, 5, 6, 7) << hex("86 12 03 04 05 06 07");
    QTest::newRow("class get") << Version::commandClassGet(0x25) << hex("86 13 25");
    QTest::newRow("class get extended") << Version::commandClassGet(0xF101) << hex("86 13 F1 01");
    QTest::newRow("class report") << Version::commandClassReport(0xF125, 2) << hex("86 14 25 02");
    QTest::newRow("security supported get") << Security::commandsSupportedGet() << hex("98 02");
    QTest::newRow("security supported report") << Security::commandsSupportedReport(quint8(1),
        QList<quint16> { 0x25, 0x26 }) << hex("98 03 01 25 26");
    QTest::newRow("nonce get") << Security::nonceGet() << hex("98 40");
}

void TestCommandClassCodecs::builders()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

// Every parser whose only output is byte 2: valid payload, too short, wrong class, wrong command.
void TestCommandClassCodecs::byteReports_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    const char* valid[] = { "20 03 63", "25 03 FF", "26 03 32", "27 03 01", "30 03 FF", "40 03 E3",
        "42 03 F2", "44 03 83", "45 03 F1", "80 03 5A", "85 06 04", "85 0C 02" };
    const int values[] = { 0x63, 0xFF, 0x32, 0x01, 0xFF, 0x03, 0x02, 0x03, 0x01, 0x5A, 4, 2 };
    for (int kind = 0; kind < 12; ++kind) {
        const QByteArray good = hex(valid[kind]);
        QTest::newRow(qPrintable(QStringLiteral("%1 ok").arg(kind))) << kind << good << true << values[kind];
        QTest::newRow(qPrintable(QStringLiteral("%1 short").arg(kind))) << kind << good.left(2) << false << 0;
        QByteArray otherClass = good;
        otherClass[0] = char(0x01);
        QTest::newRow(qPrintable(QStringLiteral("%1 class").arg(kind))) << kind << otherClass << false << 0;
        QByteArray otherCommand = good;
        otherCommand[1] = char(0x7E);
        QTest::newRow(qPrintable(QStringLiteral("%1 command").arg(kind)))
            << kind << otherCommand << false << 0;
    }
}

void TestCommandClassCodecs::byteReports()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    QFETCH(int, value);
    quint8 out = 0;
    bool result = false;
    switch (kind) {
    case 0:
        result = Basic::parseReport(payload, out);
        break;
    case 1:
        result = SwitchBinary::parseReport(payload, out);
        break;
    case 2:
        result = SwitchMultiLevel::parseReport(payload, out);
        break;
    case 3:
        result = SwitchAll::parseReport(payload, out);
        break;
    case 4:
        result = SensorBinary::parseReport(payload, out);
        break;
    case 5:
        result = ThermostatMode::parseReport(payload, out);
        break;
    case 6:
        result = ThermostatOperatingState::parseReport(payload, out);
        break;
    case 7:
        result = ThermostatFanMode::parseReport(payload, out);
        break;
    case 8:
        result = ThermostatFanState::parseReport(payload, out);
        break;
    case 9:
        result = Battery::parseReport(payload, out);
        break;
    case 10:
        result = Association::parseGroupingsReport(payload, out);
        break;
    case 11:
        result = Association::parseSpecificGroupReport(payload, out);
        break;
    }
    QCOMPARE(result, ok);
    if (ok)
        QCOMPARE(int(out), value);
}

// Size-coded values of the sensor, meter (version 1) and configuration reports.
void TestCommandClassCodecs::sizedValues_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("precision");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("value");
    QTest::newRow("sensor 2 bytes") << hex("31 05 01 2A 00 D7") << true << 1 << 1 << 1 << 215;
    QTest::newRow("sensor 1 negative") << hex("31 05 01 01 FE") << true << 1 << 0 << 0 << -2;
    QTest::newRow("sensor 4 bytes") << hex("31 05 03 44 FF FF FF 9C") << true << 3 << 2 << 0 << -100;
    QTest::newRow("sensor size 3") << hex("31 05 01 03 00 00 01") << false << 0 << 0 << 0 << 0;
    QTest::newRow("sensor short value") << hex("31 05 01 02 00") << false << 0 << 0 << 0 << 0;
    QTest::newRow("sensor short") << hex("31 05 01") << false << 0 << 0 << 0 << 0;
    QTest::newRow("meter v1") << hex("32 02 E1 0A 01 2C") << true << 1 << 0 << 1 << 300;
    QTest::newRow("meter v1 short") << hex("32 02 01 0A") << false << 0 << 0 << 0 << 0;
    QTest::newRow("meter v1 size 0") << hex("32 02 01 08 00") << false << 0 << 0 << 0 << 0;
    QTest::newRow("config -1") << hex("70 06 05 01 FF") << true << 5 << 0 << 0 << -1;
    QTest::newRow("config high bits") << hex("70 06 05 F2 80 00") << true << 5 << 0 << 0 << -32768;
    QTest::newRow("config 4") << hex("70 06 05 04 7F FF FF FF") << true << 5 << 0 << 0 << 2147483647;
    QTest::newRow("config size 3") << hex("70 06 05 03 00 00 00") << false << 0 << 0 << 0 << 0;
    QTest::newRow("config short value") << hex("70 06 05 04 00 00 00") << false << 0 << 0 << 0 << 0;
    QTest::newRow("config wrong command") << hex("70 05 05 01 FF") << false << 0 << 0 << 0 << 0;
}

void TestCommandClassCodecs::sizedValues()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    quint8 first = 0, precision = 0, scale = 0, size = 0;
    qint32 value = 0;
    bool result = false;
    if (payload.startsWith(char(0x31))) {
        result = SensorMultiLevel::parseReport(payload, first, precision, scale, value);
    } else if (payload.startsWith(char(0x32))) {
        result = Meter::parseReport(payload, first, precision, scale, size, value);
    } else {
        result = Configuration::parseReport(payload, first, value);
    }
    QCOMPARE(result, ok);
    if (!ok)
        return;
    QTEST(int(first), "first");
    QTEST(int(precision), "precision");
    QTEST(int(scale), "scale");
    QTEST(int(value), "value");
}

void TestCommandClassCodecs::setpointReport_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("fahrenheit");
    QTest::newRow("-20.0 C") << hex("43 03 01 22 FF 38") << true << 1 << -20.0 << false;
    QTest::newRow("75 F") << hex("43 03 02 09 4B") << true << 2 << 75.0 << true;
    QTest::newRow("21.5 four bytes") << hex("43 03 F1 44 00 00 08 66") << true << 1 << 21.5 << false;
    QTest::newRow("size 3") << hex("43 03 01 23 00 00 00") << false << 0 << 0.0 << false;
    QTest::newRow("short for size") << hex("43 03 01 22 FF") << false << 0 << 0.0 << false;
    QTest::newRow("short") << hex("43 03 01") << false << 0 << 0.0 << false;
}

void TestCommandClassCodecs::setpointReport()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    quint8 type = 0;
    double value = 0;
    bool fahrenheit = false;
    QCOMPARE(ThermostatSetpoint::parseReport(payload, type, value, fahrenheit), ok);
    if (!ok)
        return;
    QTEST(int(type), "type");
    QTEST(value, "value");
    QTEST(fahrenheit, "fahrenheit");
}

void TestCommandClassCodecs::bitMasks_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("entries");
    QTest::newRow("setpoint") << hex("43 05 86") << true << QList<int> { 1, 2, 11 };
    QTest::newRow("setpoint bits 0 and 3") << hex("43 05 09") << true << QList<int> { 7 };
    QTest::newRow("setpoint empty") << hex("43 05") << true << QList<int> {};
    QTest::newRow("sensor") << hex("31 02 05") << true << QList<int> { 1, 3 };
    QTest::newRow("sensor two bytes") << hex("31 02 00 01") << true << QList<int> { 9 };
    QTest::newRow("binary sensor") << hex("30 04 06") << true << QList<int> { 1, 2 };
    QTest::newRow("binary sensor two bytes") << hex("30 04 01 80") << true << QList<int> { 0, 15 };
    QTest::newRow("binary sensor short") << hex("30 04") << false << QList<int> {};
    QTest::newRow("mode") << hex("40 05 07") << true << QList<int> { 0, 1, 2 };
    QTest::newRow("fan mode") << hex("44 05 00 02") << true << QList<int> { 9 };
    QTest::newRow("alarm") << hex("71 08 82 41 01") << true << QList<int> { 0, 6, 8 };
    QTest::newRow("alarm mask beyond length") << hex("71 08 01 02 FF") << true << QList<int> { 1 };
    QTest::newRow("alarm short mask") << hex("71 08 03 01") << false << QList<int> {};
    QTest::newRow("sensor scales") << hex("31 06 01 F5") << true << QList<int> { 0, 2 };
    QTest::newRow("sensor scales short") << hex("31 06 01") << false << QList<int> {};
}

void TestCommandClassCodecs::bitMasks()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    QFETCH(QList<int>, entries);
    // The clearing parsers must drop what the list held; the others append.
    const bool clears
        = payload.startsWith(char(0x43)) || payload.startsWith(char(0x40)) || payload.startsWith(char(0x44));
    QList<quint8> list { 0xEE };
    quint8 type = 0;
    bool flag = false;
    bool result = false;
    switch (quint8(payload.at(0))) {
    case 0x43:
        result = ThermostatSetpoint::parseSupportedReport(payload, list);
        break;
    case 0x31:
        result = quint8(payload.at(1)) == 0x02
            ? SensorMultiLevel::parseSupportedReport(payload, list)
            : SensorMultiLevel::parseSupportedScaleReport(payload, type, list);
        break;
    case 0x30:
        result = SensorBinary::parseSupportedReport(payload, list);
        break;
    case 0x40:
        result = ThermostatMode::parseSupportedReport(payload, list);
        break;
    case 0x44:
        result = ThermostatFanMode::parseSupportedReport(payload, list);
        break;
    case 0x71:
        result = Alarm::parseSupportedReport(payload, flag, list);
        break;
    }
    QCOMPARE(result, ok);
    if (!ok)
        return;
    QList<int> got;
    for (quint8 e : list)
        got.append(e);
    if (!clears)
        entries.prepend(0xEE);
    QCOMPARE(got, entries);
    if (payload.startsWith(char(0x71)))
        QCOMPARE(flag, (quint8(payload.at(2)) & 0x80) != 0);
}

void TestCommandClassCodecs::meterV2V3_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("v3");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("rateType");
    QTest::addColumn<int>("meterType");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("previous");
    const QByteArray scaled = hex("32 02 A1 2A 01 2C 00 3C 01 00");
    QTest::newRow("v3 scale 5") << scaled << true << true << 1 << 1 << 5 << 300 << 60 << 256;
    QTest::newRow("v2 scale 1") << scaled << false << true << 1 << 1 << 1 << 300 << 60 << 256;
    QTest::newRow("1 byte") << hex("32 02 21 01 FF 00 05 FE") << false << true << 1 << 1 << 0 << -1 << 5
                            << -2;
    QTest::newRow("short for size") << hex("32 02 21 02 00 01 00 05 00") << false << false << 0 << 0 << 0 << 0
                                    << 0 << 0;
    QTest::newRow("size 3") << hex("32 02 21 03 00 00 01 00 05 00 00 01") << true << false << 0 << 0 << 0 << 0
                            << 0 << 0;
    QTest::newRow("short") << hex("32 02 21 01 FF 00 05") << true << false << 0 << 0 << 0 << 0 << 0 << 0;
}

void TestCommandClassCodecs::meterV2V3()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, v3);
    QFETCH(bool, ok);
    quint8 rateType = 0, meterType = 0, precision = 0, scale = 0, size = 0;
    qint32 value = 0, previous = 0;
    quint16 delta = 0;
    const bool result = v3
        ? Meter::parseReportV3(payload, rateType, meterType, precision, scale, size, value, delta, previous)
        : Meter::parseReportV2(payload, rateType, meterType, precision, scale, size, value, delta, previous);
    QCOMPARE(result, ok);
    if (!ok)
        return;
    QTEST(int(rateType), "rateType");
    QTEST(int(meterType), "meterType");
    QTEST(int(scale), "scale");
    QTEST(int(value), "value");
    QTEST(int(delta), "delta");
    QTEST(int(previous), "previous");

    bool reset = false;
    QList<quint8> scales;
    QVERIFY(Meter::parseSupportedReport(hex("32 04 81 7F"), reset, meterType, scales));
    QVERIFY(reset);
    QCOMPARE(int(meterType), 1);
    QCOMPARE(scales, (QList<quint8> { 0, 1, 2, 3 }));
    scales.clear();
    QVERIFY(Meter::parseSupportedReportV3(hex("32 04 81 7F"), reset, meterType, scales));
    QCOMPARE(scales, (QList<quint8> { 0, 1, 2, 3, 4, 5, 6 }));
    QVERIFY(!Meter::parseSupportedReport(hex("32 04 81"), reset, meterType, scales));
}

void TestCommandClassCodecs::alarmReports()
{
    quint8 type = 0, level = 0, source = 0, status = 0, notification = 0, event = 0, reserved = 0,
           sequence = 9;
    QByteArray parameters = "x";
    QVERIFY(Alarm::parseReport(hex("71 05 01 FF"), type, level));
    QCOMPARE(int(type), 1);
    QCOMPARE(int(level), 0xFF);
    QVERIFY(!Alarm::parseReport(hex("71 05 01"), type, level));

    QVERIFY(Alarm::parseReportV2(hex("71 05 00 00 03 FF 06 16 02 AA BB"), type, level, source, status,
        notification, event, parameters));
    QCOMPARE(int(source), 3);
    QCOMPARE(int(notification), 6);
    QCOMPARE(int(event), 0x16);
    QCOMPARE(parameters, hex("AA BB"));
    QVERIFY(!Alarm::parseReportV2(
        hex("71 05 00 00 03 FF 06 16 02 AA"), type, level, source, status, notification, event, parameters));

    QVERIFY(Alarm::parseReportV3(
        hex("71 05 07 08 00 FE"), type, level, reserved, status, notification, event, parameters, sequence));
    QCOMPARE(int(type), 7);
    QCOMPARE(int(status), 0xFE);
    QCOMPARE(int(notification), 0);
    QCOMPARE(int(event), 0);
    QVERIFY(parameters.isEmpty());
    QCOMPARE(int(sequence), 0);

    QVERIFY(Alarm::parseReportV3(hex("71 05 00 00 55 FF 06 01 81 05 2A"), type, level, reserved, status,
        notification, event, parameters, sequence));
    QCOMPARE(int(reserved), 0x55);
    QCOMPARE(int(notification), 6);
    QCOMPARE(int(event), 1);
    QCOMPARE(parameters, hex("05"));
    QCOMPARE(int(sequence), 0x2A);
    // The sequence flag asks for one more byte.
    QVERIFY(!Alarm::parseReportV3(hex("71 05 00 00 55 FF 06 01 81 05"), type, level, reserved, status,
        notification, event, parameters, sequence));
    QVERIFY(!Alarm::parseReportV3(hex("71 05 00 00 00 FF 06 01"), type, level, reserved, status, notification,
        event, parameters, sequence));
    QVERIFY(!Alarm::parseReportV3(
        hex("71 05 00 00 00"), type, level, reserved, status, notification, event, parameters, sequence));
}

void TestCommandClassCodecs::versionClassReport_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("commandClass");
    QTest::addColumn<int>("version");
    QTest::newRow("plain") << hex("86 14 25 02") << true << 0x25 << 2;
    QTest::newRow("F0 is plain") << hex("86 14 F0 01") << true << 0xF0 << 1;
    QTest::newRow("extended") << hex("86 14 F1 00 03") << true << 0xF100 << 3;
    QTest::newRow("extended short") << hex("86 14 F1 00") << false << 0 << 0;
    QTest::newRow("short") << hex("86 14 25") << false << 0 << 0;
}

void TestCommandClassCodecs::versionClassReport()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    quint16 commandClass = 0;
    quint8 version = 0;
    QCOMPARE(Version::parseCommandClassReport(payload, commandClass, version), ok);
    if (ok) {
        QTEST(int(commandClass), "commandClass");
        QTEST(int(version), "version");
    }
    quint8 a = 0, b = 0, c = 0, d = 0, e = 0;
    QVERIFY(Version::parseReport(hex("86 12 03 04 05 06 07"), a, b, c, d, e));
    QCOMPARE((QList<int> { a, b, c, d, e }), (QList<int> { 3, 4, 5, 6, 7 }));
    QVERIFY(!Version::parseReport(hex("86 12 03 04 05 06"), a, b, c, d, e));
}

void TestCommandClassCodecs::securityClassList_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("classes");
    QTest::newRow("extended") << hex("98 03 00 25 F1 01 26") << true << QList<int> { 0x25, 0xF101, 0x26 };
    QTest::newRow("marker is an entry")
        << hex("98 03 00 25 EF 20") << true << QList<int> { 0x25, 0xEF, 0x20 };
    QTest::newRow("pending high dropped") << hex("98 03 00 25 F2") << true << QList<int> { 0x25 };
    QTest::newRow("high then high") << hex("98 03 00 F1 F2") << true << QList<int> { 0xF1F2 };
    QTest::newRow("empty") << hex("98 03 00") << true << QList<int> {};
    QTest::newRow("short") << hex("98 03") << false << QList<int> {};
}

void TestCommandClassCodecs::securityClassList()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    QFETCH(QList<int>, classes);
    QList<quint16> list { 0x99 };
    quint8 follow = 7;
    QCOMPARE(Security::parseCommandsSupportedReport(payload, follow, list), ok);
    if (!ok)
        return;
    QCOMPARE(int(follow), 0);
    QList<int> got;
    for (quint16 c : list)
        got.append(c);
    QCOMPARE(got, classes);
    QVERIFY(Security::parseCommandsSupportedGet(hex("98 02")));
    QVERIFY(!Security::parseCommandsSupportedGet(hex("98 03")));
    QVERIFY(Security::parseNonceGet(hex("98 40")));
    QVERIFY(!Security::parseNonceGet(hex("98")));
}

void TestCommandClassCodecs::clockTime_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("weekday");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::newRow("last minute") << hex("81 04 F7 3B") << true << 7 << 23 << 59;
    QTest::newRow("any header") << hex("00 00 28 1E") << true << 1 << 8 << 30;
    QTest::newRow("hour 24") << hex("81 04 F8 00") << false << 0 << 0 << 0;
    QTest::newRow("minute 60") << hex("81 04 F7 3C") << false << 0 << 0 << 0;
    QTest::newRow("short") << hex("81 04 F7") << false << 0 << 0 << 0;
}

void TestCommandClassCodecs::clockTime()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    quint8 weekday = 0, hour = 0, minute = 0;
    QCOMPARE(Clock::parseTime(payload, weekday, hour, minute), ok);
    if (ok) {
        QTEST(int(weekday), "weekday");
        QTEST(int(hour), "hour");
        QTEST(int(minute), "minute");
    }
}

void TestCommandClassCodecs::multiChannel()
{
    bool dynamic = false, identical = false, bitAddress = true;
    quint8 count = 0, endPoint = 0, generic = 0, specific = 0, source = 0, destination = 0;
    QVERIFY(MultiChannel::parseEndPointReport(hex("60 08 C0 82"), dynamic, identical, count));
    QVERIFY(dynamic);
    QVERIFY(identical);
    QCOMPARE(int(count), 2);
    QVERIFY(!MultiChannel::parseEndPointReport(hex("60 08 C0"), dynamic, identical, count));

    QList<quint16> classes;
    QVERIFY(MultiChannel::parseCapabilityReport(
        hex("60 0A 82 10 01 25 F1 27"), dynamic, endPoint, generic, specific, classes));
    QVERIFY(dynamic);
    QCOMPARE(int(endPoint), 2);
    QCOMPARE(int(generic), 0x10);
    QCOMPARE(int(specific), 1);
    QCOMPARE(classes, (QList<quint16> { 0x25, 0xF1, 0x27 }));
    QVERIFY(!MultiChannel::parseCapabilityReport(
        hex("60 0A 82 10"), dynamic, endPoint, generic, specific, classes));

    QByteArray inner;
    QVERIFY(MultiChannel::parseEncapsulation(
        hex("60 0D 82 01 25 03 FF"), source, bitAddress, destination, inner));
    QCOMPARE(int(source), 2);
    QVERIFY(!bitAddress);
    QCOMPARE(int(destination), 1);
    QCOMPARE(inner, hex("25 03 FF"));
    QVERIFY(MultiChannel::parseEncapsulation(hex("60 0D 01 85"), source, bitAddress, destination, inner));
    QVERIFY(bitAddress);
    QCOMPARE(int(destination), 5);
    QVERIFY(inner.isEmpty());
    QVERIFY(!MultiChannel::parseEncapsulation(hex("60 0D 01"), source, bitAddress, destination, inner));
    QVERIFY(!MultiChannel::parseEncapsulation(hex("60 0C 01 01"), source, bitAddress, destination, inner));
}

void TestCommandClassCodecs::doorLockAndAssociation()
{
    quint8 mode = 0, outside = 0, inside = 0, condition = 0, minutes = 0, seconds = 0;
    QVERIFY(DoorLock::parseOperationReport(
        hex("62 03 FF 31 02 05 1E"), mode, outside, inside, condition, minutes, seconds));
    QCOMPARE((QList<int> { mode, outside, inside, condition, minutes, seconds }),
        (QList<int> { 0xFF, 3, 1, 2, 5, 30 }));
    QVERIFY(!DoorLock::parseOperationReport(
        hex("62 03 FF 31 02 05"), mode, outside, inside, condition, minutes, seconds));

    quint8 group = 0, maxNodes = 0, follow = 0;
    QList<quint8> nodes;
    QVERIFY(Association::parseReport(hex("85 03 01 05 00 01 07"), group, maxNodes, follow, nodes));
    QCOMPARE(int(group), 1);
    QCOMPARE(int(maxNodes), 5);
    QCOMPARE(nodes, (QList<quint8> { 1, 7 }));
    QVERIFY(!Association::parseReport(hex("85 03 01 05"), group, maxNodes, follow, nodes));
    nodes.clear();
    QVERIFY(Association::parseSet(hex("85 01 02 09"), group, nodes));
    QCOMPARE(int(group), 2);
    QCOMPARE(nodes, (QList<quint8> { 9 }));
    nodes.clear();
    QVERIFY(Association::parseRemove(hex("85 04 03"), group, nodes));
    QCOMPARE(int(group), 3);
    QVERIFY(nodes.isEmpty());
    QVERIFY(Association::parseGet(hex("85 02 04"), group));
    QCOMPARE(int(group), 4);
    QVERIFY(!Association::parseGet(hex("85 01 04"), group));
}

void TestCommandClassCodecs::manufacturerSpecific()
{
    quint16 manufacturer = 0, productType = 0, productId = 0;
    QVERIFY(ManufacturerSpecific::parseReport(
        hex("72 05 00 86 01 02 A0 B0"), manufacturer, productType, productId));
    QCOMPARE(int(manufacturer), 0x0086);
    QCOMPARE(int(productType), 0x0102);
    QCOMPARE(int(productId), 0xA0B0);
    QVERIFY(!ManufacturerSpecific::parseReport(
        hex("72 05 00 86 01 02 A0"), manufacturer, productType, productId));
    quint8 idType = 0;
    QVERIFY(ManufacturerSpecific::parseDeviceSpecificGet(hex("00 00 FE"), idType));
    QCOMPARE(int(idType), 6);
    QVERIFY(!ManufacturerSpecific::parseDeviceSpecificGet(hex("72 06"), idType));

    quint8 value = 0, type = 0;
    QVERIFY(SensorBinary::parseReport(hex("30 03 FF 0C"), value, type));
    QCOMPARE(int(type), 0x0C);
    QVERIFY(!SensorBinary::parseReport(hex("30 03 FF"), value, type));
    bool off = false;
    QVERIFY(ThermostatFanMode::parseReport(hex("44 03 83"), off, value));
    QVERIFY(off);
    QCOMPARE(int(value), 3);
    QVERIFY(ThermostatSetback::parseReport(hex("47 03 FE 7A"), type, value));
    QCOMPARE(int(type), 2);
    QCOMPARE(int(value), 0x7A);
    QVERIFY(!ThermostatSetback::parseReport(hex("47 03 FE"), type, value));
}

QTEST_GUILESS_MAIN(TestCommandClassCodecs)
#include "tst_commandclasscodecs.moc"
