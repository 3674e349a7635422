#include "shared/kvservice.h"

#include "shared/kvstore.h"

#include "enginelogging.h"
#include <QDebug>

namespace Nortavex
{

KVService::KVService(KVStore& store, EngineHub& hub, QObject* parent)
    : EngineService(QStringLiteral("kv."), hub, parent)
    , m_store(store)
{
    connect(&m_store, &KVStore::valueChanged, this, [this](const QString& key, const QString& value) {
        broadcastArgs(QStringLiteral("valueChanged"), key, value);
    });
}

void KVService::handleRequest(
    ClientId client, const QString& requester, const QString& operation, const QByteArray& bytes)
{
    if (operation == QLatin1String("preload")) {
        QString pattern;
        if (!unpackArgs(bytes, pattern)) {
            qCDebug(lcEngine, "KVService::handleRequest / malformed preload");
            return;
        }
        answerArgs(client, requester, operation, pattern, m_store.values(pattern));
    } else if (operation == QLatin1String("setValue")) {
        QString key;
        QString value;
        if (!unpackArgs(bytes, key, value)) {
            qCDebug(lcEngine, "KVService::handleRequest / malformed setValue");
            return;
        }
        m_store.setValue(key, value);
    } else {
        qCDebug(lcEngine) << "KVService::handleRequest / unknown operation" << operation;
    }
}

} // namespace Nortavex
