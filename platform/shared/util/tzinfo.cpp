#include "shared/tzinfo.h"

#include "enginelogging.h"
#include <QDebug>
#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QTimeZone>
#include <cmath>

namespace
{

const qint64 kMaxTableSize = 4 * 1024 * 1024;

// One ISO 6709 coordinate of the zone table: sign, degrees (2 or 3 digits), minutes, seconds.
bool parseCoordinate(const QString& text, int degreeDigits, double& result)
{
    if (text.size() != 1 + degreeDigits + 2 && text.size() != 1 + degreeDigits + 4)
        return false;
    const QChar sign = text.at(0);
    if (sign != QLatin1Char('+') && sign != QLatin1Char('-'))
        return false;
    bool ok1 = false, ok2 = false, ok3 = true;
    const int degrees = text.mid(1, degreeDigits).toInt(&ok1);
    const int minutes = text.mid(1 + degreeDigits, 2).toInt(&ok2);
    int seconds = 0;
    if (text.size() == 1 + degreeDigits + 4)
        seconds = text.mid(3 + degreeDigits, 2).toInt(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return false;
    result = degrees + minutes / 60.0 + seconds / 3600.0;
    if (sign == QLatin1Char('-'))
        result = -result;
    return true;
}

bool parsePosition(const QString& text, double& latitude, double& longitude)
{
    // The longitude starts at the second sign.
    int split = -1;
    for (int i = 1; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')) {
            split = i;
            break;
        }
    }
    if (split < 0)
        return false;
    const QString lat = text.left(split);
    return parseCoordinate(lat, 2, latitude) && parseCoordinate(text.mid(split), 3, longitude);
}

double radians(double degrees)
{
    return degrees * M_PI / 180.0;
}

double distance(double lat1, double lon1, double lat2, double lon2)
{
    const double dLat = radians(lat2 - lat1);
    const double dLon = radians(lon2 - lon1);
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2)
        + std::cos(radians(lat1)) * std::cos(radians(lat2)) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

} // namespace

TZInfo::TZInfo(QObject* parent)
    : QObject(parent)
    , m_zoneTablePath(QStringLiteral("/usr/share/zoneinfo/zone1970.tab"))
{
}

TZInfo::~TZInfo() = default;

QStringList TZInfo::getTimezones()
{
    QStringList zones;
    const auto ids = QTimeZone::availableTimeZoneIds();
    for (const QByteArray& id : ids)
        zones.append(QString::fromUtf8(id));
    return zones;
}

bool TZInfo::findTimezone(double latitude, double longitude)
{
    const bool valid = std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90
        && std::fabs(longitude) <= 180;
    if (!valid)
        qCDebug(lcEngine) << "TZInfo::findTimezone / position is not on the globe";
    // Answer from the event loop, never inside the call.
    QMetaObject::invokeMethod(
        this,
        [this, valid, latitude, longitude] {
            const QString zone = valid ? lookup(latitude, longitude) : QString();
            emit timezoneFound(!zone.isEmpty(), zone);
        },
        Qt::QueuedConnection);
    return valid;
}

QString TZInfo::lookup(double latitude, double longitude) const
{
    QFile file(m_zoneTablePath);
    if (file.size() > kMaxTableSize || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCDebug(lcEngine) << "TZInfo::lookup / cannot read zone table" << m_zoneTablePath;
        return QString();
    }
    const QStringList known = getTimezones();
    const QSet<QString> knownSet(known.cbegin(), known.cend());
    QString best;
    double bestDistance = 1e9;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 3)
            continue;
        double lat = 0, lon = 0;
        if (!parsePosition(fields.at(1), lat, lon) || !knownSet.contains(fields.at(2)))
            continue;
        const double d = distance(latitude, longitude, lat, lon);
        if (d < bestDistance) {
            bestDistance = d;
            best = fields.at(2);
        }
    }
    return best;
}
