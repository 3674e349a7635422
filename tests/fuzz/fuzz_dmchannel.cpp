// Feeds arbitrary bytes to both ends of the device-manager channel: the back end's request
// decoder (on a real runtime with an empty store) and the front end's notification decoder.
// Neither may crash, loop or allocate without bound; the runtime must stay usable.
#include "shared/devicemanagercommunications.h"
#include "shared/devicemanagerprotocol.h"
#include "shared/devicemanagerruntime.h"
#include "shared/dmserializer.h"
#include "shared/dmservice.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace
{

namespace P = Nortavex::DeviceManagerProtocol;

const QStringList& operations()
{
    static const QStringList list { P::Load, P::ChangeControlValue, P::ControlIdsByPath, P::AddComponent,
        P::UpdateComponent, P::DeleteComponent, P::AddDevice, P::UpdateDevice, P::DeleteDevice, P::AddControl,
        P::UpdateControl, P::DeleteControl, P::UpdateConfig, P::AddLocation, P::RenameLocation,
        P::DeleteLocation, P::Loaded, P::ComponentAdded, P::ComponentUpdated, P::ComponentDeleted,
        P::DeviceAdded, P::DeviceUpdated, P::DeviceDeleted, P::ControlAdded, P::ControlUpdated,
        P::ControlDeleted, P::ControlValueChanged, P::DeviceStatusChanged, P::LocationsChanged };
    return list;
}

// A valid record for each operation, so that most rounds mutate their way into deep fields
// instead of stopping at the first hostile length.
QByteArray validRecord(const QString& operation)
{
    using namespace Nortavex;
    ComponentPtr component(new Component);
    component->setId(1);
    component->setPluginId(5);
    auto device = new Device(component.data());
    device->setId(2);
    auto control = new Control(device);
    control->setId(3);
    control->setValue(QStringLiteral("v"));
    const QString text = QStringLiteral("a///b///c");
    if (operation == P::Load)
        return QByteArray();
    if (operation == P::Loaded)
        return packArgs(
            ComponentList { component }, QList<LocationPtr> { LocationPtr(new Location(4, text)) });
    if (operation.startsWith(QLatin1String("add")) || operation.startsWith(QLatin1String("update"))
        || operation.endsWith(QLatin1String("Added")) || operation.endsWith(QLatin1String("Updated"))) {
        if (operation.contains(QLatin1String("omponent")))
            return packArgs(component, text);
        if (operation.contains(QLatin1String("evice")))
            return packArgs(DevicePtr(new Device(*device)), text);
        if (operation.contains(QLatin1String("ontrol")))
            return packArgs(ControlPtr(new Control(*control)), text);
        return packArgs(text); // addLocation
    }
    if (operation == P::ChangeControlValue || operation == P::ControlValueChanged)
        return packArgs(quint64(3), text, text);
    if (operation == P::ControlIdsByPath)
        return packArgs(quint64(1), text, text);
    if (operation == P::UpdateConfig)
        return packArgs(qint32(DMObject::CONTROL), quint64(3), text, text);
    if (operation == P::RenameLocation)
        return packArgs(quint64(4), text);
    if (operation == P::DeviceStatusChanged)
        return packArgs(quint64(2), qint32(1));
    if (operation == P::LocationsChanged)
        return packArgs(QList<LocationPtr> { LocationPtr(new Location(4, text)) });
    return packArgs(quint64(2), text); // deletes
}

struct Ends {
    Ends()
    {
        static int argc = 1;
        static char name[] = "fuzz_dmchannel";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // Every refused record writes a diagnostic; thousands of them only slow the run down.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        runtime.reset(new Nortavex::DeviceManagerRuntime(hub, dir.path(), nullptr));
        runtime->load();
    }
    QTemporaryDir dir;
    Nortavex::EngineHub hub;
    QScopedPointer<Nortavex::DeviceManagerRuntime> runtime;
    Nortavex::DeviceManagerCommunications frontEnd;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Ends ends;
    if (size == 0)
        return 0;
    // The first byte picks the operation; its low bits whether the rest is the record itself or
    // up to four (position, byte) pairs that mutate a valid record, the first pair also cutting
    // its length. Few mutations keep most records deep enough to reach the later fields.
    const QString operation = operations().at((data[0] >> 2) % operations().size());
    QByteArray bytes;
    if ((data[0] & 3) == 0) {
        bytes = QByteArray(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    } else {
        bytes = validRecord(operation);
        for (size_t i = 1; i + 1 < size && i < 9 && !bytes.isEmpty(); i += 2)
            bytes[int(data[i] % bytes.size())] = char(data[i + 1]);
        if (size > 2 && !bytes.isEmpty() && (data[0] & 3) == 1)
            bytes.truncate(int(data[1] % (bytes.size() + 1)));
    }
    ends.hub.deliver(1, P::Topic, bytes, QStringLiteral("{fuzz}"), operation);
    ends.frontEnd.incoming(P::Topic, bytes, QString(), operation);
    // Deferred deletions of live objects and the value save timer.
    QCoreApplication::processEvents();
    return 0;
}
