#pragma once

#include "tunelinkglobal.h"

#include <QObject>

namespace Nortavex
{

// A media server that answered discovery.
class TUNELINK_EXPORT NInstance : public QObject
{
    Q_OBJECT
public:
    NInstance(const QString& host, const QString& kindName, quint16 port, QObject* parent);

    QString host() const { return m_host; }
    void setHost(const QString& host) { m_host = host; }
    QString kindName() const { return m_kindName; }
    void setKindName(const QString& kindName) { m_kindName = kindName; }
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }

private:
    QString m_host;
    QString m_kindName;
    quint16 m_port = 0;
};

} // namespace Nortavex
