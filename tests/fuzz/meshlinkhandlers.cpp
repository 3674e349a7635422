// Feeds arbitrary commands to the command-class handlers of one node: byte 0 picks the handler,
// byte 1 the class version the node reports, byte 2 the command; the rest are the parameters.
// Handlers store what they parse, convert it and keep lists, so a parse that lets a bad length
// through shows here as an overflow.
#include "meshlink/handler/alarmhandler.h"
#include "meshlink/handler/associationhandler.h"
#include "meshlink/handler/meterhandler.h"
#include "meshlink/handler/sensorbinaryhandler.h"
#include "meshlink/handler/sensormultilevelhandler.h"
#include "meshlink/handler/thermostatfanmodehandler.h"
#include "meshlink/handler/thermostatfanstatehandler.h"
#include "meshlink/handler/thermostatmodehandler.h"
#include "meshlink/handler/thermostatoperatingstatehandler.h"
#include "meshlink/handler/thermostatsetbackhandler.h"
#include "meshlink/handler/thermostatsetpointhandler.h"
#include "meshlink/node.h"

#include <QVariantMap>
#include <cstddef>
#include <cstdint>

using namespace Meshlink;

namespace
{
void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }

ICommandClassHandler* makeHandler(int pick, QWeakPointer<Node> node)
{
    switch (pick) {
    case 0:
        return new SensorMultiLevelHandler(node);
    case 1:
        return new SensorBinaryHandler(node);
    case 2:
        return new MeterHandler(node);
    case 3:
        return new AssociationHandler(node, nullptr);
    case 4:
        return new ThermostatSetpointHandler(node);
    case 5:
        return new ThermostatSetbackHandler(node);
    case 6:
        return new ThermostatModeHandler(node);
    case 7:
        return new ThermostatFanModeHandler(node);
    case 8:
        return new ThermostatOperatingStateHandler(node);
    case 9:
        return new ThermostatFanStateHandler(node);
    default:
        return new AlarmHandler(node);
    }
}

const quint16 classes[] = { 0x31, 0x30, 0x32, 0x85, 0x43, 0x47, 0x40, 0x44, 0x42, 0x45, 0x71 };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    Q_UNUSED(installed);
    if (size < 3)
        return 0;
    const int pick = data[0] % int(sizeof(classes) / sizeof(classes[0]));
    const quint16 cls = classes[pick];
    const QVariantMap record { { QStringLiteral("basic"), 4 }, { QStringLiteral("generic"), 0x10 },
        { QStringLiteral("specific"), 1 }, { QStringLiteral("cap"), 0xD3 },
        { QStringLiteral("security"), 0x16 },
        { QStringLiteral("commandClasses"),
            QVariantList { QVariantMap { { QStringLiteral("id"), cls },
                { QStringLiteral("version"), data[1] % 10 }, { QStringLiteral("secure"), false } } } } };
    QSharedPointer<Node> node(new Node(nullptr, 2, 0, record, nullptr));
    node->setThisPtr(node);
    QScopedPointer<ICommandClassHandler> handler(makeHandler(pick, node));
    handler->restart();
    // Several commands of the class in one input: byte 2 of each chunk is its command, the next
    // byte its length.
    size_t at = 2;
    while (at + 1 < size) {
        const size_t length = qMin<size_t>(data[at + 1], size - at - 2);
        QByteArray payload;
        payload.append(char(cls));
        payload.append(char(data[at]));
        payload.append(reinterpret_cast<const char*>(data + at + 2), int(length));
        handler->onCommand(CommandPtr(new Command(false, 2, 0, payload, 0, false, {})));
        at += 2 + length;
    }
    return 0;
}
