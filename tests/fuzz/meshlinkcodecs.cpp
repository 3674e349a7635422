// Feeds arbitrary payloads to every command-class parser; the first byte picks the class and
// command so that most inputs reach the body of a parser instead of its header check.
#include "meshlink/commandClass/alarm.h"
#include "meshlink/commandClass/association.h"
#include "meshlink/commandClass/clock.h"
#include "meshlink/commandClass/configuration.h"
#include "meshlink/commandClass/doorlock.h"
#include "meshlink/commandClass/manufacturerspecific.h"
#include "meshlink/commandClass/meter.h"
#include "meshlink/commandClass/multichannel.h"
#include "meshlink/commandClass/security.h"
#include "meshlink/commandClass/sensorbinary.h"
#include "meshlink/commandClass/sensormultilevel.h"
#include "meshlink/commandClass/thermostatfanmode.h"
#include "meshlink/commandClass/thermostatmode.h"
#include "meshlink/commandClass/thermostatsetpoint.h"
#include "meshlink/commandClass/version.h"

#include <cstddef>
#include <cstdint>

using namespace Meshlink::CommandClass;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const quint8 headers[][2] = { { 0x31, 0x05 }, { 0x31, 0x02 }, { 0x31, 0x06 }, { 0x30, 0x04 },
        { 0x32, 0x02 }, { 0x32, 0x04 }, { 0x40, 0x05 }, { 0x43, 0x03 }, { 0x43, 0x05 }, { 0x44, 0x05 },
        { 0x60, 0x0A }, { 0x60, 0x0D }, { 0x60, 0x08 }, { 0x62, 0x03 }, { 0x70, 0x06 }, { 0x71, 0x05 },
        { 0x71, 0x08 }, { 0x72, 0x05 }, { 0x81, 0x06 }, { 0x85, 0x03 }, { 0x86, 0x14 }, { 0x98, 0x03 } };
    const size_t pick = data[0] % (sizeof(headers) / sizeof(headers[0]));
    QByteArray payload;
    payload.append(char(headers[pick][0]));
    payload.append(char(headers[pick][1]));
    payload.append(reinterpret_cast<const char*>(data + 1), int(size - 1));

    quint8 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    quint16 w1 = 0, w2 = 0, w3 = 0;
    qint32 v1 = 0, v2 = 0;
    bool flag = false, flag2 = false;
    double value = 0;
    QList<quint8> bytes;
    QList<quint16> words;
    QByteArray out;
    SensorMultiLevel::parseReport(payload, a, b, c, v1);
    SensorMultiLevel::parseSupportedReport(payload, bytes);
    SensorMultiLevel::parseSupportedScaleReport(payload, a, bytes);
    SensorBinary::parseSupportedReport(payload, bytes);
    Meter::parseReport(payload, a, b, c, d, v1);
    Meter::parseReportV2(payload, a, b, c, d, e, v1, w1, v2);
    Meter::parseReportV3(payload, a, b, c, d, e, v1, w1, v2);
    Meter::parseSupportedReportV3(payload, flag, a, bytes);
    ThermostatMode::parseSupportedReport(payload, bytes);
    ThermostatSetpoint::parseReport(payload, a, value, flag);
    ThermostatSetpoint::parseSupportedReport(payload, bytes);
    ThermostatFanMode::parseSupportedReport(payload, bytes);
    MultiChannel::parseCapabilityReport(payload, flag, a, b, c, words);
    MultiChannel::parseEncapsulation(payload, a, flag, b, out);
    MultiChannel::parseEndPointReport(payload, flag, flag2, a);
    DoorLock::parseOperationReport(payload, a, b, c, d, e, f);
    Configuration::parseReport(payload, a, v1);
    Alarm::parseReportV2(payload, a, b, c, d, e, f, out);
    Alarm::parseReportV3(payload, a, b, c, d, e, f, out, a);
    Alarm::parseSupportedReport(payload, flag, bytes);
    ManufacturerSpecific::parseReport(payload, w1, w2, w3);
    Clock::parseTime(payload, a, b, c);
    Association::parseReport(payload, a, b, c, bytes);
    Version::parseCommandClassReport(payload, w1, a);
    Security::parseCommandsSupportedReport(payload, a, words);
    return 0;
}
