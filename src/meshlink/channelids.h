#pragma once

#include <QByteArray>
#include <QtGlobal>

// Message ids and envelope helpers of the plug-in channel of device 702, shared by the back
// end's publisher and the front end's mirror.
namespace MeshlinkChannel
{
constexpr quint64 FirstMessageId = 4096;
constexpr quint64 LastMessageId = 8192;
constexpr quint64 Bounce = 4097;
constexpr quint64 PortList = 4098;
constexpr quint64 ControllerEnvelope = 4099;

constexpr quint64 StateRequest = 0x4001; // front to back; back to front: full state
constexpr quint64 StateMessage = 0x4002;
constexpr quint64 Reset = 0x4003;
constexpr quint64 SoftReset = 0x4004;
constexpr quint64 AddNode = 0x4005;
constexpr quint64 StopAddNode = 0x4006;
constexpr quint64 RemoveNode = 0x4007;
constexpr quint64 StopRemoveNode = 0x4008;
constexpr quint64 StartLearnMode = 0x4009;
constexpr quint64 StopLearnMode = 0x400A;
constexpr quint64 SwitchAllOn = 0x400F;
constexpr quint64 SwitchAllOff = 0x4010;
constexpr quint64 HandlerRecord = 0x4014;
constexpr quint64 NodeUpdated = 0x4015;

// The ids of the envelope and the bounce travel least significant byte first.
void appendId(QByteArray& bytes, quint64 id);
// Reads 8 bytes at offset as an unsigned id; the caller checks the length.
quint64 readId(const QByteArray& bytes, int offset);

QByteArray envelope(quint64 componentId, quint64 innerId, const QByteArray& payload);
// False when the envelope is too short to hold its two ids.
bool splitEnvelope(const QByteArray& bytes, quint64* componentId, quint64* innerId, QByteArray* payload);
} // namespace MeshlinkChannel
