// Feeds arbitrary text to the script plug-ins' device-tree reader: it may refuse it, never crash,
// and every tree it builds is parented and freed with its component.
#include "scriptcommon.h"

#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // Half the inputs are spliced into a valid tree so that mutations reach the nested lists.
    if (size > 0 && (data[0] & 1))
        bytes = "{\"name\":\"c\",\"pluginId\":" + bytes.mid(1)
            + ",\"devices\":[{\"controls\":[{\"dtype\":" + bytes.mid(1) + "}]}]}";
    std::unique_ptr<Nortavex::Component> component(ScriptCommon::createFromJSON(QString::fromUtf8(bytes)));
    if (component) {
        for (Nortavex::Device* device : component->findDevices(QString()))
            for (Nortavex::Control* control : device->controls())
                (void)control->dtype();
    }
    return 0;
}
