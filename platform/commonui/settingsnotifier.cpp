#include "commonui/settingsnotifier.h"

namespace Nortavex
{

SettingsNotifier::SettingsNotifier(QObject* parent)
    : QObject(parent)
{
}

void SettingsNotifier::emitApplySettings()
{
    emit apply();
}

void SettingsNotifier::emitSettingsChanged()
{
    m_changed = true;
    emit settingsChanged();
}

void SettingsNotifier::emitSettingsApplied()
{
    m_changed = false;
    emit settingsApplied();
}

} // namespace Nortavex
