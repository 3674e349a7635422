// Feeds arbitrary bytes to the device manager's record readers and the records that travel with
// them (Lua variables, plug-in devices): none may crash, loop or allocate without bound.
#include "shared/dmserializer.h"
#include "shared/luavariable.h"
#include "shared/plugindevice.h"
#include "shared/streamhelpers.h"

#include <cstddef>
#include <cstdint>

namespace
{

// A valid list of one component with a device and a control, so that mutations reach deep fields.
QByteArray validRecord()
{
    Nortavex::ComponentPtr component(new Nortavex::Component);
    component->setId(1);
    component->setName(QStringLiteral("c"));
    auto device = new Nortavex::Device(component.data());
    device->setId(2);
    auto control = new Nortavex::Control(device);
    control->setId(3);
    control->setValue(QStringLiteral("v"));
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    *stream << Nortavex::ComponentList { component, component };
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the reader, the rest is the record.
    QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    if (data[0] % 7 == 6) {
        // Mutate a valid record: pairs of (position, byte), and a length cut from the first pair.
        static const QByteArray valid = validRecord();
        QByteArray mutated = valid;
        for (size_t i = 1; i + 1 < size; i += 2)
            mutated[int(data[i] % mutated.size())] = char(data[i + 1]);
        if (size > 2 && (data[1] & 1))
            mutated.truncate(int(data[2] % mutated.size()));
        auto stream = Nortavex::makeStream(mutated, QIODevice::ReadOnly);
        Nortavex::ComponentList list;
        *stream >> list;
        return 0;
    }
    auto stream = Nortavex::makeStream(bytes, QIODevice::ReadOnly);
    switch (data[0] % 7) {
    case 0: {
        Nortavex::ComponentList list;
        *stream >> list;
        break;
    }
    case 1: {
        QList<Nortavex::DevicePtr> list;
        *stream >> list;
        break;
    }
    case 2: {
        QList<Nortavex::ControlPtr> list;
        *stream >> list;
        break;
    }
    case 3: {
        QList<Nortavex::LocationPtr> list;
        *stream >> list;
        break;
    }
    case 4: {
        QList<LuaVariablePtr> list;
        *stream >> list;
        break;
    }
    default: {
        QList<PluginDevicePtr> list;
        *stream >> list;
        break;
    }
    }
    return 0;
}
