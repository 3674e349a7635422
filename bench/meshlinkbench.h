#pragma once

// What the Z-Wave benchmarks share: a quiet log, data frames as the chip sends them, and a chip
// that swallows what the host sends while the benchmark feeds what it would have answered.
#include "meshlink/serialapi/framing.h"
#include "meshlink/transports/itransport.h"

#include <QByteArray>
#include <QtGlobal>

namespace MeshlinkBench
{

inline void silence(QtMsgType, const QMessageLogContext&, const QString&) { }

inline QByteArray frame(const QByteArray& payload)
{
    QByteArray out;
    out.append(char(0x01));
    out.append(char(payload.size() + 1));
    out.append(payload);
    out.append(char(Meshlink::Framing::checksum(out, 1, -1)));
    return out;
}

class SilentChip : public Meshlink::ITransport
{
public:
    bool isConnected() override { return true; }
    bool open() override { return true; }
    bool close() override { return true; }
    bool send(const QByteArray&) override { return true; }
    void deliver(const QByteArray& bytes) { emit receive(bytes); }
};

} // namespace MeshlinkBench
