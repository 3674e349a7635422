#pragma once

#include "meshlink/istorage.h"

#include <QMap>
#include <QString>

// Record store kept in memory, with the record names of the node store: one set of records per
// network, as the node store keeps one file per home id; `records` are those of the current one.
class MemoryStorage : public Meshlink::IStorage
{
public:
    void setHomeId(quint32 homeId) override
    {
        // Records put in before any home id was set are those of the first network read.
        if (homeId != m_homeId && (m_homeId != 0 || m_networks.contains(homeId))) {
            m_networks.insert(m_homeId, records);
            records = m_networks.take(homeId);
        }
        m_homeId = homeId;
        ++homeIdChanges;
    }
    void saveNodeData(quint8 nodeId, quint8 endPointId, QVariant data) override
    {
        const QString name = nodeName(nodeId, endPointId);
        if (data.isValid())
            records.insert(name, data);
        else
            records.remove(name);
        ++saves;
    }
    QVariant nodeData(quint8 nodeId, quint8 endPointId) override
    {
        return records.value(nodeName(nodeId, endPointId));
    }
    void saveControllerData(quint8 commandClass, QVariant data) override
    {
        records.insert(QStringLiteral("controllerData-%1").arg(commandClass), data);
        ++saves;
    }
    QVariant controllerData(quint8 commandClass) override
    {
        return records.value(QStringLiteral("controllerData-%1").arg(commandClass));
    }
    quint32 homeId() const { return m_homeId; }

    static QString nodeName(quint8 nodeId, quint8 endPointId)
    {
        return endPointId == 0 ? QStringLiteral("nodeData-%1").arg(nodeId)
                               : QStringLiteral("nodeData-%1.%2").arg(nodeId).arg(endPointId);
    }

    QMap<QString, QVariant> records;
    int saves = 0;
    int homeIdChanges = 0;

private:
    quint32 m_homeId = 0;
    QMap<quint32, QMap<QString, QVariant>> m_networks;
};
