#include "shared/kvcommands.h"

#include "enginelogging.h"
#include <QDebug>
#include <QMap>

namespace Nortavex
{

KVCommands::KVCommands(QObject* parent)
    : CommunicationChannel(QStringLiteral("kv."), parent)
{
}

bool KVCommands::preload(const QString& pattern, quint64 timeout)
{
    Q_UNUSED(timeout)
    // Parts still due from an answer cut off with its connection must not hold this one back.
    m_partsDue.remove(pattern);
    return request(QStringLiteral("preload"), pattern);
}

QString KVCommands::value(const QString& key) const
{
    return m_values.value(key);
}

bool KVCommands::contains(const QString& key) const
{
    return m_values.contains(key);
}

bool KVCommands::setValue(const QString& key, const QString& value, quint64 timeout)
{
    Q_UNUSED(timeout)
    if (key.isEmpty()) {
        qCDebug(lcEngine, "KVCommands::setValue / empty key");
        return false;
    }
    return request(QStringLiteral("setValue"), key, value);
}

void KVCommands::store(const QString& key, const QString& value)
{
    auto it = m_values.find(key);
    if (it != m_values.end() && it.value() == value)
        return;
    m_values.insert(key, value);
    emit valueChanged(key, value);
}

void KVCommands::handleIncoming(const QString& operation, const QByteArray& bytes, bool isAnswer)
{
    if (operation == QLatin1String("preload") && isAnswer) {
        QString pattern;
        QMap<QString, QString> values;
        if (!unpackArgs(bytes, pattern, values)) {
            qCDebug(lcEngine, "KVCommands::handleIncoming / malformed preload");
            return;
        }
        for (auto it = values.begin(); it != values.end(); ++it)
            store(it.key(), it.value());
        // A back end that announced no parts answered in one message.
        auto parts = m_partsDue.find(pattern);
        if (parts != m_partsDue.end()) {
            if (--parts.value() > 0)
                return;
            m_partsDue.erase(parts);
        }
        emit preloaded(pattern);
    } else if (operation == QLatin1String("preloadParts") && isAnswer) {
        QString pattern;
        quint32 count = 0;
        if (!unpackArgs(bytes, pattern, count) || count == 0) {
            qCDebug(lcEngine, "KVCommands::handleIncoming / malformed preloadParts");
            return;
        }
        // The parts of one answer follow their announcement, before any other preload answer;
        // other answers may come between them.
        m_partsDue.insert(pattern, count);
    } else if (operation == QLatin1String("valueChanged")) {
        QString key;
        QString value;
        if (!unpackArgs(bytes, key, value)) {
            qCDebug(lcEngine, "KVCommands::handleIncoming / malformed valueChanged");
            return;
        }
        store(key, value);
    } else {
        qCDebug(lcEngine) << "KVCommands::handleIncoming / unknown operation" << peerText(operation);
    }
}

} // namespace Nortavex
