#pragma once

#include <QDataStream>
#include <QString>

// One serial port as the back end sees it, as the port list of the plug-in channel carries it.
class AvailablePort
{
public:
    AvailablePort() = default;
    AvailablePort(const QString& label, const QString& systemLocation)
        : m_label(label)
        , m_systemLocation(systemLocation)
    {
    }

    QString label() const { return m_label; }
    QString systemLocation() const { return m_systemLocation; }

    friend QDataStream& operator<<(QDataStream& stream, const AvailablePort& port);
    friend QDataStream& operator>>(QDataStream& stream, AvailablePort& port);

private:
    QString m_label;
    QString m_systemLocation;
};
