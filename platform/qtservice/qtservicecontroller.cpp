#include "qtservice/qtservicecontroller.h"

#include "qtservicelogging.h"
#include <QDebug>
#include <QProcess>

QtServiceController::QtServiceController(const QString& name)
    : m_serviceName(name)
{
}

QString QtServiceController::unitName(const QString& serviceName)
{
    QString unit;
    bool pendingDash = false;
    for (const QChar c : serviceName.toLower()) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!plain) {
            pendingDash = true;
            continue;
        }
        // A leading or trailing run of other characters leaves no dash behind.
        if (pendingDash && !unit.isEmpty())
            unit += QLatin1Char('-');
        pendingDash = false;
        unit += c;
    }
    if (unit.isEmpty())
        return QString();
    return unit + QStringLiteral(".service");
}

bool QtServiceController::isInstalled() const
{
    // "not-found" when no unit file exists; "masked" units cannot be started, so only a loaded
    // unit counts as an installed service.
    return queryProperty(QStringLiteral("LoadState")) == QLatin1String("loaded");
}

bool QtServiceController::isRunning() const
{
    const QString state = queryProperty(QStringLiteral("ActiveState"));
    return state == QLatin1String("active") || state == QLatin1String("reloading");
}

QString QtServiceController::queryProperty(const QString& property) const
{
    const QString unit = unitName(m_serviceName);
    if (unit.isEmpty()) {
        qCDebug(lcQtService) << "QtServiceController::queryProperty / no unit for the service name"
                             << m_serviceName;
        return QString();
    }
    QProcess systemctl;
    systemctl.setProcessChannelMode(QProcess::SeparateChannels);
    systemctl.start(QStringLiteral("systemctl"),
        { QStringLiteral("show"), QStringLiteral("--property=") + property, QStringLiteral("--"), unit },
        QIODevice::ReadOnly);
    if (!systemctl.waitForStarted(queryTimeoutMs)) {
        qCDebug(lcQtService) << "QtServiceController::queryProperty / systemctl could not be started";
        return QString();
    }
    if (!systemctl.waitForFinished(queryTimeoutMs)) {
        qCDebug(lcQtService) << "QtServiceController::queryProperty / systemctl did not answer in time";
        systemctl.kill();
        systemctl.waitForFinished(queryTimeoutMs);
        return QString();
    }
    if (systemctl.exitStatus() != QProcess::NormalExit || systemctl.exitCode() != 0)
        return QString();
    // One "Key=value" line per asked property.
    const QString prefix = property + QLatin1Char('=');
    const QStringList lines = QString::fromUtf8(systemctl.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(prefix))
            return trimmed.mid(prefix.size());
    }
    return QString();
}
