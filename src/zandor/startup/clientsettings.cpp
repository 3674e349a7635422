#include "clientsettings.h"

#include "shared/ownerfile.h"
#include "zandorlogging.h"
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace Nortavex
{

namespace
{
    const QString defaultLanguage = QStringLiteral("en-US");
}

ClientSettings::ClientSettings(QDir appDir, QDir dataDir, QObject* parent)
    : QObject(parent)
    , m_appDir(appDir)
    , m_dataDir(dataDir)
    , m_language(defaultLanguage)
{
    const QString path = filePath();
    QByteArray bytes;
    const auto read = OwnerFile::readDataFile(path, 0x7fffffff - 4096, &bytes);
    if (read == OwnerFile::ReadStatus::NotRegular) {
        // A link or FIFO in the file's place is never followed (nor waited on): kept aside.
        qCDebug(lcFrontEnd).noquote()
            << QStringLiteral("ClientSettings::ClientSettings / not a regular file, moved to ")
                + OwnerFile::keepAside(path, QStringLiteral(".damaged"));
        return;
    }
    if (read != OwnerFile::ReadStatus::Read) {
        qCDebug(lcFrontEnd).noquote()
            << QStringLiteral("ClientSettings::ClientSettings / could not read settings file: ") + path;
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcFrontEnd).noquote()
            << QStringLiteral("ClientSettings::ClientSettings / Parse error reading settings file: ") + path;
        return;
    }
    deserialize(document.object().toVariantMap());
}

QString ClientSettings::filePath() const
{
    return m_dataDir.path() + QStringLiteral("/clientSettings.json");
}

void ClientSettings::setUseTray(bool useTray)
{
    if (useTray == m_useTray)
        return;
    m_useTray = useTray;
    emit useTrayChanged();
    emit changed();
}

void ClientSettings::setLanguage(const QString& language)
{
    if (language == m_language)
        return;
    m_language = language;
    emit changed();
}

void ClientSettings::setGeometry(const QByteArray& geometry)
{
    m_geometry = geometry;
    emit geometryChanged();
}

void ClientSettings::setState(const QByteArray& state)
{
    m_state = state;
    emit stateChanged();
}

void ClientSettings::addMVMRU(const QUrl& url)
{
    const int index = m_mvmru.indexOf(url);
    if (index >= 0) {
        m_mvmru.move(index, 0);
        emit MVMRUChanged();
        emit changed();
        return;
    }
    m_mvmru.prepend(url);
    while (m_mvmru.size() > maxMVMRU)
        m_mvmru.removeLast();
    emit MVMRUChanged();
    emit changed();
    save();
}

bool ClientSettings::removeMVMRU(const QUrl& url)
{
    const int index = m_mvmru.indexOf(url);
    if (index < 0)
        return false;
    m_mvmru.removeAt(index);
    save();
    return true;
}

QVariantMap ClientSettings::serialize() const
{
    QVariantList urls;
    for (const QUrl& url : m_mvmru)
        urls.append(url.toString(QUrl::FullyEncoded));
    QVariantMap map;
    map.insert(QStringLiteral("useTray"), m_useTray);
    map.insert(QStringLiteral("mvmru"), urls);
    map.insert(QStringLiteral("mainWindowGeometry"), QString::fromLatin1(m_geometry.toBase64()));
    map.insert(QStringLiteral("mainWindowState"), QString::fromLatin1(m_state.toBase64()));
    map.insert(QStringLiteral("language"), m_language);
    return map;
}

void ClientSettings::deserialize(QVariantMap map)
{
    setUseTray(map.value(QStringLiteral("useTray"), false).toBool());

    const QString mvmruKey = QStringLiteral("mvmru");
    if (map.contains(mvmruKey)) {
        m_mvmru.clear();
        const QVariantList list = map.value(mvmruKey).toList();
        for (const QVariant& entry : list)
            m_mvmru.append(QUrl(entry.toString()));
        emit changed();
        emit MVMRUChanged();
    }

    const QString geometryKey = QStringLiteral("mainWindowGeometry");
    if (map.contains(geometryKey))
        m_geometry = QByteArray::fromBase64(map.value(geometryKey).toByteArray());

    m_language = map.value(QStringLiteral("language"), defaultLanguage).toString();

    const QString stateKey = QStringLiteral("mainWindowState");
    if (map.contains(stateKey))
        m_state = QByteArray::fromBase64(map.value(stateKey).toByteArray());
}

bool ClientSettings::save()
{
    const QByteArray text
        = QJsonDocument(QJsonObject::fromVariantMap(serialize())).toJson(QJsonDocument::Indented);
    // A front end that never ran a back end of its own has no data directory yet; without it
    // every client setting would be lost silently.
    m_dataDir.mkpath(QStringLiteral("."));
    // Replaced whole, never through a link in its place.
    if (!OwnerFile::writeDataFile(filePath(), text))
        return false;
    return true;
}

} // namespace Nortavex
