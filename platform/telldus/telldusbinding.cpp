#include "telldus/telldusbinding.h"

#include <QByteArray>
#include <QDebug>

#include "tellduslogging.h"
#include <dlfcn.h>
#include <mutex>

namespace Telldus
{
namespace
{
    template <typename F> bool bind(void* handle, const char* symbol, F& target)
    {
        target = reinterpret_cast<F>(dlsym(handle, symbol));
        if (!target)
            qCDebug(lcTelldus) << "Telldus::load / missing function" << symbol;
        return target != nullptr;
    }

    Binding* loadOnce()
    {
        QByteArray path = qgetenv("ZANDOR_TELLDUS_LIBRARY");
        if (path.isEmpty())
            path = QByteArrayLiteral("libtelldus-core.so.2");
        void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qCDebug(lcTelldus) << "Telldus::load / telldus-core not found:" << dlerror();
            return nullptr;
        }
        static Binding b;
        bool ok = bind(handle, "tdGetNumberOfDevices", b.numberOfDevices);
        ok = bind(handle, "tdGetDeviceId", b.deviceId) && ok;
        ok = bind(handle, "tdGetName", b.name) && ok;
        ok = bind(handle, "tdGetProtocol", b.protocol) && ok;
        ok = bind(handle, "tdGetModel", b.model) && ok;
        ok = bind(handle, "tdGetDeviceParameter", b.deviceParameter) && ok;
        ok = bind(handle, "tdSetName", b.setName) && ok;
        ok = bind(handle, "tdSetProtocol", b.setProtocol) && ok;
        ok = bind(handle, "tdSetModel", b.setModel) && ok;
        ok = bind(handle, "tdSetDeviceParameter", b.setDeviceParameter) && ok;
        ok = bind(handle, "tdAddDevice", b.addDevice) && ok;
        ok = bind(handle, "tdRemoveDevice", b.removeDevice) && ok;
        ok = bind(handle, "tdMethods", b.methods) && ok;
        ok = bind(handle, "tdTurnOn", b.turnOn) && ok;
        ok = bind(handle, "tdTurnOff", b.turnOff) && ok;
        ok = bind(handle, "tdBell", b.bell) && ok;
        ok = bind(handle, "tdDim", b.dim) && ok;
        ok = bind(handle, "tdGetErrorString", b.errorString) && ok;
        ok = bind(handle, "tdClose", b.close) && ok;
        ok = bind(handle, "tdInit", b.init) && ok;
        ok = bind(handle, "tdRegisterDeviceEvent", b.registerDeviceEvent) && ok;
        ok = bind(handle, "tdLastSentCommand", b.lastSentCommand) && ok;
        ok = bind(handle, "tdSendRawCommand", b.sendRawCommand) && ok;
        ok = bind(handle, "tdRegisterRawDeviceEvent", b.registerRawDeviceEvent) && ok;
        ok = bind(handle, "tdLearn", b.learn) && ok;
        ok = bind(handle, "tdLastSentValue", b.lastSentValue) && ok;
        ok = bind(handle, "tdReleaseString", b.releaseString) && ok;
        ok = bind(handle, "tdUnregisterCallback", b.unregisterCallback) && ok;
        ok = bind(handle, "tdConnectTellStickController", b.connectTellStickController) && ok;
        ok = bind(handle, "tdDisconnectTellStickController", b.disconnectTellStickController) && ok;
        ok = bind(handle, "tdRegisterDeviceChangeEvent", b.registerDeviceChangeEvent) && ok;
        ok = bind(handle, "tdExecute", b.execute) && ok;
        ok = bind(handle, "tdUp", b.up) && ok;
        ok = bind(handle, "tdDown", b.down) && ok;
        ok = bind(handle, "tdStop", b.stop) && ok;
        ok = bind(handle, "tdRegisterSensorEvent", b.registerSensorEvent) && ok;
        ok = bind(handle, "tdSensor", b.sensor) && ok;
        ok = bind(handle, "tdSensorValue", b.sensorValue) && ok;
        ok = bind(handle, "tdController", b.controller) && ok;
        ok = bind(handle, "tdControllerValue", b.controllerValue) && ok;
        ok = bind(handle, "tdSetControllerValue", b.setControllerValue) && ok;
        ok = bind(handle, "tdRemoveController", b.removeController) && ok;
        ok = bind(handle, "tdRegisterControllerEvent", b.registerControllerEvent) && ok;
        if (!ok) {
            dlclose(handle);
            return nullptr;
        }
        return &b;
    }
} // namespace

const Binding* load()
{
    // A missing library is looked for again at the next call: it may have been installed since.
    static std::mutex mutex;
    static Binding* binding = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (!binding)
        binding = loadOnce();
    return binding;
}
} // namespace Telldus
