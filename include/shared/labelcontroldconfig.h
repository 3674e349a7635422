#pragma once

#include "shared/controldconfig.h"

namespace Nortavex
{

class LabelControlDConfig : public ControlDConfig
{
public:
    LabelControlDConfig();
    ~LabelControlDConfig() override;

    // "%1" stands for the control's value.
    QString formatString() const { return m_formatString; }
    void setFormatString(const QString& formatString) { m_formatString = formatString; }

protected:
    void write(QJsonObject& object) const override;
    void read(const QJsonObject& object) override;

private:
    QString m_formatString = QStringLiteral("%1");
};

} // namespace Nortavex
