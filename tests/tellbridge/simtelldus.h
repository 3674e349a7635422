#pragma once

// Control side of the simulated telldus-core used by the TellStick module's tests.
extern "C" {
void simtd_reset();
// Result of the device commands (turn on ... learn, dim) and of controller writes; 0 is success.
void simtd_setResult(int result);
int simtd_addDevice(const char* name, const char* protocol, const char* model);
void simtd_addSensor(
    const char* protocol, const char* model, int id, int dataTypes, const char* value, int timestamp);
void simtd_addController(int id, int type, const char* name, int available);
int simtd_initCount();
int simtd_closeCount();
int simtd_stringsOut(); // handed out and not yet released
int simtd_stringsReleased();
int simtd_callbacks(); // registered and not yet unregistered
// The last command the library was asked for, e.g. "turnOn 1", "dim 2 128".
const char* simtd_lastCall();
// Each kind of event once, from the calling thread.
void simtd_fireAll();
// `threads` threads, each firing every kind of event `rounds` times; simtd_join waits for them.
void simtd_startThreads(int threads, int rounds);
void simtd_join();
}
