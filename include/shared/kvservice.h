#pragma once

#include "shared/engineservice.h"

class IZandor6;

namespace Nortavex
{

class KVStore;

// Back end of "kv.": "preload"(pattern) is answered with the matching pairs, "setValue"(key,
// value) stores; every change of the store reaches every front end as "valueChanged". Pairs
// too large for one frame are answered with none and a line in the host's log.
class KVService : public EngineService
{
    Q_OBJECT
public:
    KVService(KVStore& store, EngineHub& hub, IZandor6* host = nullptr, QObject* parent = nullptr);

    void handleRequest(ClientId client, const QString& requester, const QString& operation,
        const QByteArray& bytes) override;

private:
    void logProblem(const QString& text);

    KVStore& m_store;
    IZandor6* m_host;
};

} // namespace Nortavex
