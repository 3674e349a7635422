#pragma once

#include <QObject>
#include <QStringList>

// Time zones by name, and the zone of a position: the nearest entry of the system's zone table.
class TZInfo : public QObject
{
    Q_OBJECT
public:
    explicit TZInfo(QObject* parent = nullptr);
    ~TZInfo() override;

    // Zone names as the system knows them; findTimezone answers only with these.
    static QStringList getTimezones();

    // Starts a lookup answered later by timezoneFound. False (and an answer of failure) for a
    // position that is not on the globe.
    bool findTimezone(double latitude, double longitude);

    // The zone table read by findTimezone ("/usr/share/zoneinfo/zone1970.tab").
    QString zoneTablePath() const { return m_zoneTablePath; }
    void setZoneTablePath(const QString& path) { m_zoneTablePath = path; }

signals:
    void timezoneFound(bool success, QString tz);

private:
    QString lookup(double latitude, double longitude) const;

    QString m_zoneTablePath;
};
