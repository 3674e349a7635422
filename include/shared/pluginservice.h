#pragma once

#include "shared/engineservice.h"

class PluginManager;

namespace Nortavex
{

// Back-end end of the "plugin." topic: relays device messages between the back end's plug-in
// manager and every front end, and enables, disables and lists the back end's devices.
class PluginService : public EngineService
{
    Q_OBJECT
public:
    PluginService(EngineHub& hub, PluginManager& plugins, QObject* parent = nullptr);

    void handleRequest(ClientId client, const QString& requester, const QString& operation,
        const QByteArray& bytes) override;

private:
    PluginManager& m_plugins;
};

} // namespace Nortavex
