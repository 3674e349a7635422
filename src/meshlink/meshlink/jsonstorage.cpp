#include "meshlink/jsonstorage.h"
#include "meshlink/logging.h"

#include "shared/ownerfile.h"
#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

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

QString JsonStorage::fileName(const QString& directory, quint32 homeId)
{
    return QStringLiteral("%1/meshlink-%2.txt").arg(directory).arg(homeId);
}

QVariant JsonStorage::readFile(const QString& path)
{
    QByteArray content;
    QString problem;
    switch (Nortavex::OwnerFile::readDataFile(path, 0x7fffffff - 4096, &content)) {
    case Nortavex::OwnerFile::ReadStatus::Missing:
        return QVariant();
    case Nortavex::OwnerFile::ReadStatus::TooLarge:
    case Nortavex::OwnerFile::ReadStatus::Failed:
        qCDebug(lcMeshlink).noquote() << QStringLiteral("JsonStorage::readFile / cannot read ") << path;
        return QVariant();
    case Nortavex::OwnerFile::ReadStatus::NotRegular:
        // A link or FIFO in the file's place is never followed: set aside like a damaged file.
        problem = QStringLiteral("not a regular file");
        break;
    case Nortavex::OwnerFile::ReadStatus::Read: {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(content, &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            return document.toVariant();
        problem = error.errorString();
        break;
    }
    }
    const QString aside = Nortavex::OwnerFile::keepAside(path, QStringLiteral(".bad"));
    const QString outcome
        = aside.isEmpty() ? QStringLiteral("could not move it aside") : QStringLiteral("moved to ") + aside;
    qCWarning(lcMeshlink).noquote()
        << QStringLiteral("JsonStorage::readFile / store file does not parse (%1), %2").arg(problem, outcome);
    return QVariant();
}

bool JsonStorage::writeFile(const QString& path, const QVariant& records)
{
    // The file holds the reference to the network key: owner only.
    if (!Nortavex::OwnerFile::writeDataFile(
            path, QJsonDocument::fromVariant(records).toJson(QJsonDocument::Indented))) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("JsonStorage::writeFile / cannot write ") << path;
        return false;
    }
    return true;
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
        qCDebug(lcMeshlink) << "JsonStorage::load / wrong ID";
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
