#pragma once

#include "meshlink/istorage.h"

#include <QObject>
#include <QVariantMap>

namespace Meshlink
{

// The node store of one network: named records kept in memory. Whoever owns it reads and writes
// the file through request/load and save; the records are the JSON object of that file.
class JsonStorage : public QObject, public IStorage
{
    Q_OBJECT
public:
    explicit JsonStorage(QObject* parent = nullptr);

    void setHomeId(quint32 homeId) override;
    void saveNodeData(quint8 nodeId, quint8 endPointId, QVariant data) override;
    QVariant nodeData(quint8 nodeId, quint8 endPointId) override;
    void saveControllerData(quint8 key, QVariant data) override;
    QVariant controllerData(quint8 key) override;

    // Writes the records out unchanged.
    void flush();

    quint32 homeId() const { return m_homeId; }

    static QString nodeRecordName(quint8 nodeId, quint8 endPointId);
    static QString controllerRecordName(quint8 key);

public slots:
    void load(uint homeId, QVariant data);

signals:
    void save(uint homeId, QVariant data);
    void request(uint homeId);

private:
    quint32 m_homeId = 0;
    QVariantMap m_records;
};

} // namespace Meshlink
