#pragma once

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

namespace Nortavex
{

// A place that devices are put in (Device::locationId).
class Location
{
public:
    Location() = default;
    Location(quint64 id, const QString& name)
        : m_id(id)
        , m_name(name)
    {
    }

    quint64 id() const { return m_id; }
    void setId(quint64 id) { m_id = id; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

private:
    quint64 m_id = 0;
    QString m_name;
};

typedef QSharedPointer<Location> LocationPtr;

} // namespace Nortavex

Q_DECLARE_METATYPE(Nortavex::LocationPtr)
Q_DECLARE_METATYPE(QList<Nortavex::LocationPtr>)
