#pragma once

#include "shared/engineservice.h"

namespace Nortavex
{

class KVStore;

// Back end of "kv.": "preload"(pattern) is answered with the matching pairs, "setValue"(key,
// value) stores; every change of the store reaches every front end as "valueChanged".
class KVService : public EngineService
{
    Q_OBJECT
public:
    KVService(KVStore& store, EngineHub& hub, QObject* parent = nullptr);

    void handleRequest(ClientId client, const QString& requester, const QString& operation,
        const QByteArray& bytes) override;

private:
    KVStore& m_store;
};

} // namespace Nortavex
