#include "desktop/system.h"

#include "desktoplogging.h"
#include <QDebug>
#include <QSettings>

// The per-user store stands in for the registry key of the legacy sound mapper.
bool SetSoundMapperValue(const QString& value, const QString& deviceName)
{
    QSettings store(QStringLiteral("Zandor6"), QStringLiteral("SoundMapper"));
    store.setValue(value, deviceName);
    store.sync();
    if (store.status() != QSettings::NoError) {
        qCDebug(lcDesktop) << "Could not write registery key.";
        return false;
    }
    return true;
}

QString SoundMapperValue(const QString& value)
{
    QSettings store(QStringLiteral("Zandor6"), QStringLiteral("SoundMapper"));
    return store.value(value).toString();
}
