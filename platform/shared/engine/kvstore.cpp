#include "shared/kvstore.h"

#include "shared/ownerfile.h"

#include "enginelogging.h"
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace Nortavex
{

KVStore::KVStore(const QString& dataDir, QObject* parent)
    : QObject(parent)
    , m_path(QDir(dataDir).filePath(fileName()))
{
}

bool KVStore::load()
{
    m_values.clear();
    m_loadFailed = false;
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcEngine) << "KVStore::load / cannot read" << m_path;
        m_loadFailed = true;
        return false;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Keep the broken file for the user instead of overwriting it with an empty store.
        qCDebug(lcEngine) << "KVStore::load / malformed store" << m_path;
        m_loadFailed = true;
        return false;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            m_values.insert(it.key(), it.value().toString());
    }
    return true;
}

bool KVStore::save()
{
    if (m_loadFailed) {
        const QString aside = m_path + QStringLiteral(".broken");
        QFile::remove(aside);
        QFile::rename(m_path, aside);
    }
    QJsonObject object;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        object.insert(it.key(), it.value());
    if (!OwnerFile::write(m_path, QJsonDocument(object).toJson(QJsonDocument::Compact))) {
        qCDebug(lcEngine) << "KVStore::save / could not write" << m_path;
        return false;
    }
    m_loadFailed = false;
    return true;
}

bool KVStore::preload(const QString& pattern, quint64 timeout)
{
    Q_UNUSED(pattern)
    Q_UNUSED(timeout)
    return true;
}

QString KVStore::value(const QString& key) const
{
    return m_values.value(key);
}

bool KVStore::contains(const QString& key) const
{
    return m_values.contains(key);
}

bool KVStore::setValue(const QString& key, const QString& value, quint64 timeout)
{
    Q_UNUSED(timeout)
    if (key.isEmpty()) {
        qCDebug(lcEngine, "KVStore::setValue / empty key");
        return false;
    }
    auto it = m_values.find(key);
    if (it != m_values.end() && it.value() == value)
        return true;
    m_values.insert(key, value);
    const bool saved = save();
    emit valueChanged(key, value);
    return saved;
}

QMap<QString, QString> KVStore::values(const QString& pattern) const
{
    if (pattern == QLatin1String("*"))
        return m_values;
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
    QMap<QString, QString> result;
    if (!re.isValid())
        return result;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (re.match(it.key()).hasMatch())
            result.insert(it.key(), it.value());
    }
    return result;
}

} // namespace Nortavex
