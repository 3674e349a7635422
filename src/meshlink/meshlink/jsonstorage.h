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

    // The store file of a network: "<directory>/meshlink-<home id in decimal>.txt".
    static QString fileName(const QString& directory, quint32 homeId);
    // The records of a store file; an invalid variant when the file is missing. A file that does
    // not parse is logged and moved aside (never over an earlier one), so that the next save
    // cannot destroy what it held.
    static QVariant readFile(const QString& path);
    // Writes the records whole through a save file that only the owner may read and write.
    static bool writeFile(const QString& path, const QVariant& records);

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
