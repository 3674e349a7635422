#pragma once

#include "shared/controldconfig.h"
#include "shared/listkeyvaluedconfig.h"

#include <QList>

namespace Nortavex
{

class ListDConfig : public ControlDConfig
{
public:
    ListDConfig();
    ~ListDConfig() override;

    // In the order they were added.
    QList<ListKeyValueDConfig> values() const { return m_values; }
    void addKV(const QString& key, const QString& value);

protected:
    void write(QJsonObject& object) const override;
    void read(const QJsonObject& object) override;

private:
    QList<ListKeyValueDConfig> m_values;
};

} // namespace Nortavex
