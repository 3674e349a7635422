#pragma once

#include <QJsonObject>
#include <QString>

namespace Nortavex
{

// Display configuration of a control, kept as JSON text in Control::dconfig. The kind is found
// with a checked cast to one of the subclasses.
class ControlDConfig
{
public:
    ControlDConfig();
    virtual ~ControlDConfig();

    QString serialize() const;
    // False (and nothing changed) when the text is not a JSON object.
    bool deserialize(const QString& text);

    QString voiceCommand() const { return m_voiceCommand; }
    void setVoiceCommand(const QString& voiceCommand) { m_voiceCommand = voiceCommand; }
    bool hasVoiceSupport() const { return m_voiceSupport; }
    void setVoiceSupport(bool voiceSupport) { m_voiceSupport = voiceSupport; }
    bool allowResetAfterXSeconds() const { return m_allowReset; }
    void setAllowResetAfterXSeconds(bool allow) { m_allowReset = allow; }

protected:
    virtual void write(QJsonObject& object) const;
    virtual void read(const QJsonObject& object);

private:
    QString m_voiceCommand;
    bool m_voiceSupport = false;
    bool m_allowReset = true;
};

} // namespace Nortavex
