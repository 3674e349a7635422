#include "meshlink/jsonstorage.h"

#include <QDebug>

namespace Meshlink
{

JsonStorage::JsonStorage(QObject* parent)
    : QObject(parent)
{
}

QString JsonStorage::nodeRecordName(quint8 nodeId, quint8 endPointId)
{
    return endPointId == 0 ? QStringLiteral("nodeData-%1").arg(nodeId)
                           : QStringLiteral("nodeData-%1.%2").arg(nodeId).arg(endPointId);
}

QString JsonStorage::controllerRecordName(quint8 key)
{
    return QStringLiteral("controllerData-%1").arg(key);
}

void JsonStorage::setHomeId(quint32 homeId)
{
    m_homeId = homeId;
    // The owner answers with load() on the same thread, so the records are in place on return.
    emit request(homeId);
}

void JsonStorage::load(uint homeId, QVariant data)
{
    if (homeId != m_homeId) {
        qDebug() << "JsonStorage::load / wrong ID";
        return;
    }
    m_records = data.toMap();
}

void JsonStorage::saveNodeData(quint8 nodeId, quint8 endPointId, QVariant data)
{
    const QString name = nodeRecordName(nodeId, endPointId);
    if (data.isNull())
        m_records.remove(name);
    else
        m_records.insert(name, data);
    emit save(m_homeId, m_records);
}

QVariant JsonStorage::nodeData(quint8 nodeId, quint8 endPointId)
{
    return m_records.value(nodeRecordName(nodeId, endPointId));
}

void JsonStorage::saveControllerData(quint8 key, QVariant data)
{
    m_records.insert(controllerRecordName(key), data);
    emit save(m_homeId, m_records);
}

QVariant JsonStorage::controllerData(quint8 key)
{
    return m_records.value(controllerRecordName(key));
}

void JsonStorage::flush()
{
    emit save(m_homeId, m_records);
}

} // namespace Meshlink
