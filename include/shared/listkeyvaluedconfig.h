#pragma once

#include <QString>

namespace Nortavex
{

// One entry of a list control: the key is shown, the value is stored in the control.
class ListKeyValueDConfig
{
public:
    ListKeyValueDConfig() = default;
    ListKeyValueDConfig(const QString& key, const QString& value)
        : m_key(key)
        , m_value(value)
    {
    }

    QString key() const { return m_key; }
    QString value() const { return m_value; }

    bool operator==(const ListKeyValueDConfig& other) const
    {
        return m_key == other.m_key && m_value == other.m_value;
    }

private:
    QString m_key;
    QString m_value;
};

} // namespace Nortavex
