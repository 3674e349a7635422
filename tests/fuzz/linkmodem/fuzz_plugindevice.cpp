// Feeds arbitrary plug-in channel messages (msgIds 4 to 6) to the Insteon plug-in device of a
// front end and of a back end, each holding one modem component, so that modem messages reach
// the proxy's and the controller's readers.
#include "backendhost.h"
#include "frontendhost.h"
#include "linkmodemplugindevice.h"
#include "shared/component.h"
#include "shared/devicecollection.h"
#include "zandor/izandorcomponentmanager.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QLoggingCategory>
#include <cstddef>
#include <cstdint>

namespace
{
constexpr quint64 ComponentId = 5;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }

struct Halves {
    QCoreApplication* app;
    ZandorTest::BackEndHost backEndHost;
    ZandorTest::FrontEndHost frontEndHost { QStringLiteral("host|user") };
    LinkmodemPluginDevice backEnd;
    LinkmodemPluginDevice frontEnd;

    explicit Halves(QCoreApplication* application)
        : app(application)
    {
        backEnd.init(&backEndHost);
        frontEnd.init(&frontEndHost);
        Nortavex::Component description;
        description.setId(ComponentId);
        description.setPluginId(70);
        backEnd.componentManager()->deviceCollection()->createComponent(description);
        frontEnd.componentManager()->deviceCollection()->createComponent(description);
    }
};

Halves* halves = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    static int argc = 1;
    static char name[] = "fuzz_linkmodem_plugindevice";
    static char* argv[] = { name, nullptr };
    halves = new Halves(new QCoreApplication(argc, argv));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (!halves)
        LLVMFuzzerInitialize(nullptr, nullptr);
    // Byte 0: bits 0-1 the msgId (4, 5, 6, or 4 + 2^32), bit 2 the half, bit 3 whether a modem
    // message is wrapped with the known component id (otherwise the bytes are the raw payload).
    const uint8_t control = data[0];
    const quint64 ids[] = { 4, 5, 6, 4 + (quint64(1) << 32) };
    quint64 msgId = ids[control & 0x3];
    // The port-list request scans the system's ports: keep it rare so the run stays short.
    if (msgId == 5 && (control & 0x30) != 0x30)
        msgId = 6;
    LinkmodemPluginDevice& device = (control & 0x4) ? halves->backEnd : halves->frontEnd;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QByteArray payload = rest;
    if (control & 0x8) {
        payload.clear();
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << qint64(ComponentId) << rest;
    }
    device.inbound(70, msgId, payload);
    return 0;
}
