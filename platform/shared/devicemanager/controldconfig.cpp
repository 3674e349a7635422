#include "shared/controldconfig.h"

#include <QJsonDocument>

namespace Nortavex
{

ControlDConfig::ControlDConfig() = default;

ControlDConfig::~ControlDConfig() = default;

QString ControlDConfig::serialize() const
{
    QJsonObject object;
    write(object);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool ControlDConfig::deserialize(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    read(document.object());
    return true;
}

void ControlDConfig::write(QJsonObject& object) const
{
    object.insert(QStringLiteral("voiceCommand"), m_voiceCommand);
    object.insert(QStringLiteral("voiceSupport"), m_voiceSupport);
    object.insert(QStringLiteral("allowReset"), m_allowReset);
}

void ControlDConfig::read(const QJsonObject& object)
{
    m_voiceCommand = object.value(QStringLiteral("voiceCommand")).toString(m_voiceCommand);
    m_voiceSupport = object.value(QStringLiteral("voiceSupport")).toBool(m_voiceSupport);
    m_allowReset = object.value(QStringLiteral("allowReset")).toBool(m_allowReset);
}

} // namespace Nortavex
