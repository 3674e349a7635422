#include "shared/listdconfig.h"

#include <QJsonArray>

namespace Nortavex
{

ListDConfig::ListDConfig() = default;

ListDConfig::~ListDConfig() = default;

void ListDConfig::addKV(const QString& key, const QString& value)
{
    m_values.append(ListKeyValueDConfig(key, value));
}

void ListDConfig::write(QJsonObject& object) const
{
    ControlDConfig::write(object);
    QJsonArray values;
    for (const ListKeyValueDConfig& kv : m_values) {
        QJsonObject entry;
        entry.insert(QStringLiteral("key"), kv.key());
        entry.insert(QStringLiteral("value"), kv.value());
        values.append(entry);
    }
    object.insert(QStringLiteral("values"), values);
}

void ListDConfig::read(const QJsonObject& object)
{
    ControlDConfig::read(object);
    const QJsonValue values = object.value(QStringLiteral("values"));
    if (!values.isArray())
        return;
    m_values.clear();
    for (const QJsonValue& entry : values.toArray()) {
        const QJsonObject kv = entry.toObject();
        m_values.append(ListKeyValueDConfig(
            kv.value(QStringLiteral("key")).toString(), kv.value(QStringLiteral("value")).toString()));
    }
}

} // namespace Nortavex
