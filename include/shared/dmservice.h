#pragma once

#include "shared/engineservice.h"

namespace Nortavex
{

class DeviceManagerRuntime;

// Back-end end of the "dm." topic: decodes the front ends' device-manager requests for the
// runtime and carries the runtime's notifications out.
class DmService : public EngineService
{
    Q_OBJECT
public:
    DmService(EngineHub& hub, DeviceManagerRuntime& runtime, QObject* parent = nullptr);

    // Client 0 is the engine itself: nothing is answered over the wire then.
    void handleRequest(ClientId client, const QString& requester, const QString& operation,
        const QByteArray& bytes) override;
    void publish(const QString& operation, const QByteArray& bytes) { broadcast(operation, bytes); }

private:
    DeviceManagerRuntime& m_runtime;
};

} // namespace Nortavex
