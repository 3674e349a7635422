// A simulated telldus-core: scriptable devices, sensors, controllers and results; callbacks fired
// from threads of its own; counts of init, close and strings handed out and released.

#include "simtelldus.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
struct Device {
    std::string name, protocol, model;
    std::map<std::string, std::string> params;
    int lastCommand = 0;
    std::string lastValue;
};
struct Sensor {
    std::string protocol, model, value;
    int id, dataTypes, timestamp;
};
struct Controller {
    int id, type, available;
    std::string name;
    std::map<std::string, std::string> values;
};
struct Callback {
    int kind; // 0 device, 1 change, 2 sensor, 3 raw, 4 controller
    void* function;
    void* context;
};

std::recursive_mutex mutex;
std::map<int, Device> devices;
std::vector<Sensor> sensorList;
std::vector<Controller> controllerList;
std::map<int, Callback> callbacks;
int nextCallback = 1;
int nextDevice = 1;
int result = 0;
size_t sensorCursor = 0;
size_t controllerCursor = 0;
std::atomic<int> inits { 0 }, closes { 0 }, stringsOut { 0 }, stringsReleased { 0 };
std::string lastCall;
std::vector<std::thread> threads;

char* handOut(const std::string& text)
{
    ++stringsOut;
    return strdup(text.c_str());
}

typedef void (*DeviceEvent)(int, int, const char*, int, void*);
typedef void (*DeviceChangeEvent)(int, int, int, int, void*);
typedef void (*RawDeviceEvent)(const char*, int, int, void*);
typedef void (*SensorEvent)(const char*, const char*, int, int, const char*, int, int, void*);
typedef void (*ControllerEvent)(int, int, int, const char*, int, void*);

int add(int kind, void* function, void* context)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const int id = nextCallback++;
    callbacks[id] = { kind, function, context };
    return id;
}

void fire(int round)
{
    std::map<int, Callback> copy;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        copy = callbacks;
    }
    for (const auto& entry : copy) {
        const Callback& c = entry.second;
        switch (c.kind) {
        case 0:
            reinterpret_cast<DeviceEvent>(c.function)(1, 1, "on", entry.first, c.context);
            break;
        case 1:
            reinterpret_cast<DeviceChangeEvent>(c.function)(1, 2, 1, entry.first, c.context);
            break;
        case 2:
            reinterpret_cast<SensorEvent>(c.function)(
                "fineoffset", "temperature", 135, 1, "21.5", 1700000000 + round, entry.first, c.context);
            break;
        case 3:
            reinterpret_cast<RawDeviceEvent>(c.function)(
                "class:command;protocol:arctech;", 3, entry.first, c.context);
            break;
        case 4:
            reinterpret_cast<ControllerEvent>(c.function)(7, 2, 6, "1.2", entry.first, c.context);
            break;
        }
    }
}

int command(const std::string& name, int id, int value = -1)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lastCall = name + " " + std::to_string(id) + (value >= 0 ? " " + std::to_string(value) : std::string());
    return result;
}
} // namespace

SIM_EXPORT void simtd_reset()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    devices.clear();
    sensorList.clear();
    controllerList.clear();
    nextDevice = 1;
    result = 0;
    sensorCursor = controllerCursor = 0;
    lastCall.clear();
}
SIM_EXPORT void simtd_setResult(int r)
{
    result = r;
}
SIM_EXPORT int simtd_addDevice(const char* name, const char* protocol, const char* model)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const int id = nextDevice++;
    devices[id] = { name, protocol, model, {}, 0, {} };
    return id;
}
SIM_EXPORT void simtd_addSensor(
    const char* protocol, const char* model, int id, int dataTypes, const char* value, int timestamp)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    sensorList.push_back({ protocol, model, value, id, dataTypes, timestamp });
}
SIM_EXPORT void simtd_addController(int id, int type, const char* name, int available)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    controllerList.push_back({ id, type, available, name, {} });
}
SIM_EXPORT int simtd_initCount()
{
    return inits;
}
SIM_EXPORT int simtd_closeCount()
{
    return closes;
}
SIM_EXPORT int simtd_stringsOut()
{
    return stringsOut - stringsReleased;
}
SIM_EXPORT int simtd_stringsReleased()
{
    return stringsReleased;
}
SIM_EXPORT int simtd_callbacks()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return int(callbacks.size());
}
SIM_EXPORT const char* simtd_lastCall()
{
    return lastCall.c_str();
}
SIM_EXPORT void simtd_fireAll()
{
    fire(0);
}
SIM_EXPORT void simtd_startThreads(int count, int rounds)
{
    for (int t = 0; t < count; ++t)
        threads.emplace_back([rounds] {
            for (int r = 0; r < rounds; ++r)
                fire(r);
        });
}
SIM_EXPORT void simtd_join()
{
    for (auto& t : threads)
        t.join();
    threads.clear();
}

// telldus-core's functions.
SIM_EXPORT void tdInit()
{
    ++inits;
}
SIM_EXPORT void tdClose()
{
    ++closes;
}
SIM_EXPORT void tdReleaseString(char* text)
{
    if (!text)
        return;
    ++stringsReleased;
    free(text);
}
SIM_EXPORT int tdGetNumberOfDevices()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return int(devices.size());
}
SIM_EXPORT int tdGetDeviceId(int index)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    int i = 0;
    for (const auto& d : devices)
        if (i++ == index)
            return d.first;
    return -1;
}
SIM_EXPORT char* tdGetName(int id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = devices.find(id);
    return it == devices.end() ? handOut("") : handOut(it->second.name);
}
SIM_EXPORT char* tdGetProtocol(int id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = devices.find(id);
    return it == devices.end() ? handOut("") : handOut(it->second.protocol);
}
SIM_EXPORT char* tdGetModel(int id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = devices.find(id);
    return it == devices.end() ? handOut("") : handOut(it->second.model);
}
SIM_EXPORT char* tdGetDeviceParameter(int id, const char* name, const char* defaultValue)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = devices.find(id);
    if (it == devices.end())
        return nullptr;
    auto p = it->second.params.find(name);
    return handOut(p == it->second.params.end() ? std::string(defaultValue) : p->second);
}
SIM_EXPORT bool tdSetName(int id, const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = devices.find(id);
    if (it == devices.end())
        return false;
    it->second.name = name;
    return true;
}
SIM_EXPORT bool tdSetProtocol(int id, const char* protocol)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = devices.find(id);
    if (it == devices.end())
        return false;
    it->second.protocol = protocol;
    return true;
}
SIM_EXPORT bool tdSetModel(int id, const char* model)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = devices.find(id);
    if (it == devices.end())
        return false;
    it->second.model = model;
    return true;
}
SIM_EXPORT bool tdSetDeviceParameter(int id, const char* name, const char* value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = devices.find(id);
    if (it == devices.end())
        return false;
    it->second.params[name] = value;
    return true;
}
SIM_EXPORT int tdAddDevice()
{
    return simtd_addDevice("", "", "");
}
SIM_EXPORT bool tdRemoveDevice(int id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return devices.erase(id) > 0;
}
SIM_EXPORT int tdMethods(int id, int supported)
{
    return tdGetNumberOfDevices() >= 0 && id > 0 ? (1 | 2 | 16) & supported : 0;
}
SIM_EXPORT int tdTurnOn(int id)
{
    return command("turnOn", id);
}
SIM_EXPORT int tdTurnOff(int id)
{
    return command("turnOff", id);
}
SIM_EXPORT int tdBell(int id)
{
    return command("bell", id);
}
SIM_EXPORT int tdDim(int id, unsigned char level)
{
    return command("dim", id, level);
}
SIM_EXPORT int tdExecute(int id)
{
    return command("execute", id);
}
SIM_EXPORT int tdUp(int id)
{
    return command("up", id);
}
SIM_EXPORT int tdDown(int id)
{
    return command("down", id);
}
SIM_EXPORT int tdStop(int id)
{
    return command("stop", id);
}
SIM_EXPORT int tdLearn(int id)
{
    return command("learn", id);
}
SIM_EXPORT char* tdGetErrorString(int code)
{
    if (code > 0)
        return nullptr;
    return handOut("Error " + std::to_string(code));
}
SIM_EXPORT int tdLastSentCommand(int id, int supported)
{
    return id == 1 ? 16 & supported : 2 & supported;
}
SIM_EXPORT char* tdLastSentValue(int id)
{
    return id == 1 ? handOut("128") : nullptr;
}
SIM_EXPORT int tdSendRawCommand(const char* text, int reserved)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lastCall = std::string("raw ") + text + " " + std::to_string(reserved);
    return result;
}
SIM_EXPORT void tdConnectTellStickController(int vendorId, int productId, const char* serial)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lastCall = "connect " + std::to_string(vendorId) + " " + std::to_string(productId) + " " + serial;
}
SIM_EXPORT void tdDisconnectTellStickController(int vendorId, int productId, const char* serial)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lastCall = "disconnect " + std::to_string(vendorId) + " " + std::to_string(productId) + " " + serial;
}
SIM_EXPORT int tdRegisterDeviceEvent(void* function, void* context)
{
    return add(0, function, context);
}
SIM_EXPORT int tdRegisterDeviceChangeEvent(void* function, void* context)
{
    return add(1, function, context);
}
SIM_EXPORT int tdRegisterSensorEvent(void* function, void* context)
{
    return add(2, function, context);
}
SIM_EXPORT int tdRegisterRawDeviceEvent(void* function, void* context)
{
    return add(3, function, context);
}
SIM_EXPORT int tdRegisterControllerEvent(void* function, void* context)
{
    return add(4, function, context);
}
SIM_EXPORT int tdUnregisterCallback(int id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return callbacks.erase(id) ? 0 : -1;
}
SIM_EXPORT int tdSensor(
    char* protocol, int protocolLength, char* model, int modelLength, int* id, int* dataTypes)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (sensorCursor >= sensorList.size()) {
        sensorCursor = 0;
        return -1;
    }
    const Sensor& s = sensorList[sensorCursor++];
    strncpy(protocol, s.protocol.c_str(), size_t(protocolLength));
    strncpy(model, s.model.c_str(), size_t(modelLength));
    *id = s.id;
    *dataTypes = s.dataTypes;
    return 0;
}
SIM_EXPORT int tdSensorValue(
    const char* protocol, const char* model, int id, int dataType, char* value, int length, int* timestamp)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (const Sensor& s : sensorList) {
        if (s.protocol == protocol && s.model == model && s.id == id && (s.dataTypes & dataType)) {
            strncpy(value, s.value.c_str(), size_t(length));
            *timestamp = s.timestamp;
            return 0;
        }
    }
    return -1;
}
SIM_EXPORT int tdController(
    int* controllerId, int* controllerType, char* name, int nameLength, int* available)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (controllerCursor >= controllerList.size()) {
        controllerCursor = 0;
        return -1;
    }
    const Controller& c = controllerList[controllerCursor++];
    *controllerId = c.id;
    *controllerType = c.type;
    strncpy(name, c.name.c_str(), size_t(nameLength));
    *available = c.available;
    return 0;
}
SIM_EXPORT int tdControllerValue(int controllerId, const char* name, char* value, int valueLength)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (const Controller& c : controllerList) {
        if (c.id != controllerId)
            continue;
        auto it = c.values.find(name);
        if (it == c.values.end())
            return -1;
        strncpy(value, it->second.c_str(), size_t(valueLength));
        return 0;
    }
    return -1;
}
SIM_EXPORT int tdSetControllerValue(int controllerId, const char* name, const char* value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (Controller& c : controllerList) {
        if (c.id == controllerId) {
            c.values[name] = value;
            return result;
        }
    }
    return -1;
}
SIM_EXPORT int tdRemoveController(int controllerId)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (size_t i = 0; i < controllerList.size(); ++i) {
        if (controllerList[i].id == controllerId) {
            controllerList.erase(controllerList.begin() + long(i));
            return 0;
        }
    }
    return -1;
}
