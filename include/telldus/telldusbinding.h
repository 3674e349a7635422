#pragma once

// telldus-core as the TellStick module calls it: the library is loaded at run time
// ("libtelldus-core.so.2", or the path in ZANDOR_TELLDUS_LIBRARY) and its documented functions
// are bound to the roles below. Without the library nothing is bound and load() answers null.

namespace Telldus
{
extern "C" {
typedef void (*DeviceEvent)(int deviceId, int method, const char* data, int callbackId, void* context);
typedef void (*DeviceChangeEvent)(
    int deviceId, int changeEvent, int changeType, int callbackId, void* context);
typedef void (*RawDeviceEvent)(const char* data, int controllerId, int callbackId, void* context);
typedef void (*SensorEvent)(const char* protocol, const char* model, int id, int dataType, const char* value,
    int timestamp, int callbackId, void* context);
typedef void (*ControllerEvent)(
    int controllerId, int changeEvent, int changeType, const char* newValue, int callbackId, void* context);
}

struct Binding {
    int (*numberOfDevices)();
    int (*deviceId)(int index);
    char* (*name)(int id);
    char* (*protocol)(int id);
    char* (*model)(int id);
    char* (*deviceParameter)(int id, const char* name, const char* defaultValue);
    bool (*setName)(int id, const char* name);
    bool (*setProtocol)(int id, const char* protocol);
    bool (*setModel)(int id, const char* model);
    bool (*setDeviceParameter)(int id, const char* name, const char* value);
    int (*addDevice)();
    bool (*removeDevice)(int id);
    int (*methods)(int id, int supported);
    int (*turnOn)(int id);
    int (*turnOff)(int id);
    int (*bell)(int id);
    int (*dim)(int id, unsigned char level);
    char* (*errorString)(int code);
    void (*close)();
    void (*init)();
    int (*registerDeviceEvent)(DeviceEvent callback, void* context);
    int (*lastSentCommand)(int id, int supported);
    int (*sendRawCommand)(const char* command, int reserved);
    int (*registerRawDeviceEvent)(RawDeviceEvent callback, void* context);
    int (*learn)(int id);
    char* (*lastSentValue)(int id);
    void (*releaseString)(char* text);
    int (*unregisterCallback)(int callbackId);
    void (*connectTellStickController)(int vendorId, int productId, const char* serial);
    void (*disconnectTellStickController)(int vendorId, int productId, const char* serial);
    int (*registerDeviceChangeEvent)(DeviceChangeEvent callback, void* context);
    int (*execute)(int id);
    int (*up)(int id);
    int (*down)(int id);
    int (*stop)(int id);
    int (*registerSensorEvent)(SensorEvent callback, void* context);
    int (*sensor)(char* protocol, int protocolLength, char* model, int modelLength, int* id, int* dataTypes);
    int (*sensorValue)(const char* protocol, const char* model, int id, int dataType, char* value, int length,
        int* timestamp);
    int (*controller)(int* controllerId, int* controllerType, char* name, int nameLength, int* available);
    int (*controllerValue)(int controllerId, const char* name, char* value, int valueLength);
    int (*setControllerValue)(int controllerId, const char* name, const char* value);
    int (*removeController)(int controllerId);
    int (*registerControllerEvent)(ControllerEvent callback, void* context);
};

// The bound library, kept once loaded; null while it or one of its functions is missing.
const Binding* load();
} // namespace Telldus
