#pragma once

#include <QString>

// Watches one service of the system's service manager. On this platform a service is a systemd
// system unit; its name is derived from the service name (see unitName()). Asking never changes
// the service: installing, starting and stopping are the service program's own business.
class QtServiceController
{
public:
    explicit QtServiceController(const QString& name = QStringLiteral("Nortavex Zandor 6"));

    QString serviceName() const { return m_serviceName; }
    // The unit that carries a service: the name in lower case, each run of characters other than
    // ASCII letters and digits turned into one '-', then ".service"
    // ("Nortavex Zandor 6" -> "nortavex-zandor-6.service").
    static QString unitName(const QString& serviceName);

    // False when the service manager cannot be asked or does not know the unit.
    bool isInstalled() const;
    // False when the service manager cannot be asked or the unit is not active.
    bool isRunning() const;

    // How long one question to the service manager may take before it counts as unanswered.
    static constexpr int queryTimeoutMs = 3000;

private:
    QString queryProperty(const QString& property) const;

    QString m_serviceName;
};
