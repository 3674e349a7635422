#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace Nortavex
{

class IEmailSettings;

// The engine settings as plug-ins see them (IZandor6::settings(), and scripts).
class ISettings : public QObject
{
    Q_OBJECT
public:
    enum UnitSystem { METRIC = 0, IMPERIAL = 1 };
    Q_ENUM(UnitSystem)

    explicit ISettings(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~ISettings() override = default;

    virtual UnitSystem unitSystem() const = 0;
    // Per-user data directory.
    virtual QString dataPath() const = 0;
    // Base directory of the plug-ins, without a trailing slash.
    virtual QString scriptPluginPath() const = 0;
    virtual IEmailSettings& emailSettings() = 0;

signals:
    // Any stored value changed (blockSignals(true) suppresses it).
    void changed();
    void unitSystemChanged(Nortavex::ISettings::UnitSystem unitSystem);
};

} // namespace Nortavex
