#include "shared/kvstore.h"

#include "shared/ownerfile.h"
#include "shared/wildcardpattern.h"

#include "enginelogging.h"
#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace Nortavex
{

namespace
{

    // The store has no size of its own beyond what one buffer can hold.
    constexpr qint64 kMaxFileSize = 0x7fffffff - 4096;

    // A text as a JSON string, written directly: going through QJsonObject and QJsonDocument
    // takes many times as long for large values, and the whole store is written each time.
    void appendJsonString(QByteArray& out, const QString& text)
    {
        static const char hex[] = "0123456789abcdef";
        const QByteArray utf8 = text.toUtf8();
        const char* run = utf8.constData();
        const char* const end = run + utf8.size();
        out += '"';
        for (const char* p = run; p < end; ++p) {
            const auto u = uchar(*p);
            if (u >= 0x20 && u != '"' && u != '\\')
                continue;
            out.append(run, int(p - run));
            if (u < 0x20) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out += '\\';
                out += char(u);
            }
            run = p + 1;
        }
        out.append(run, int(end - run));
        out += '"';
    }

} // namespace

KVStore::KVStore(const QString& dataDir, QObject* parent)
    : QObject(parent)
    , m_path(QDir(dataDir).filePath(fileName()))
{
    // Many sets in one turn of the event loop (a script's loop, a burst from a peer) cost one
    // write of the whole file, not one each.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(0);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { save(); });
}

KVStore::~KVStore()
{
    if (m_saveTimer.isActive())
        save();
}

bool KVStore::load()
{
    m_saveTimer.stop();
    m_values.clear();
    m_totalLength = 0;
    m_loadFailed = false;
    QByteArray bytes;
    switch (OwnerFile::readDataFile(m_path, kMaxFileSize, &bytes)) {
    case OwnerFile::ReadStatus::Missing:
        return true;
    case OwnerFile::ReadStatus::Read:
        break;
    case OwnerFile::ReadStatus::NotRegular:
        // A link or FIFO is never followed: treated as damaged, the link itself kept aside.
        qCDebug(lcEngine) << "KVStore::load / not a regular file" << m_path;
        m_loadFailed = true;
        return false;
    case OwnerFile::ReadStatus::TooLarge:
    case OwnerFile::ReadStatus::Failed:
        qCDebug(lcEngine) << "KVStore::load / cannot read" << m_path;
        m_loadFailed = true;
        return false;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Keep the broken file for the user instead of overwriting it with an empty store.
        qCDebug(lcEngine) << "KVStore::load / malformed store" << m_path;
        m_loadFailed = true;
        return false;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString()) {
            const QString value = it.value().toString();
            m_totalLength += it.key().size() + value.size();
            m_values.insert(it.key(), value);
        }
    }
    return true;
}

void KVStore::keepDamagedAside()
{
    if (!m_loadFailed)
        return;
    const QString aside = OwnerFile::keepAside(m_path, QStringLiteral(".broken"));
    if (aside.isEmpty())
        qCDebug(lcEngine) << "KVStore::save / could not keep the unreadable store aside" << m_path;
    else
        qCDebug(lcEngine) << "KVStore::save / unreadable store kept as" << aside;
    m_loadFailed = false;
}

bool KVStore::save()
{
    m_saveTimer.stop();
    keepDamagedAside();
    qint64 estimate = 2;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        estimate += 6 + it.key().size() + it.value().size();
    QByteArray json;
    json.reserve(int(qMin<qint64>(estimate, kMaxFileSize)));
    json += '{';
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (it != m_values.cbegin())
            json += ',';
        appendJsonString(json, it.key());
        json += ':';
        appendJsonString(json, it.value());
    }
    json += '}';
    if (!OwnerFile::writeDataFile(m_path, json)) {
        qCDebug(lcEngine) << "KVStore::save / could not write" << m_path;
        return false;
    }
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
    if (value.size() > m_maxValueLength) {
        qCDebug(lcEngine) << "KVStore::setValue / value of" << peerText(key) << "longer than"
                          << m_maxValueLength << "characters refused";
        return false;
    }
    auto it = m_values.find(key);
    if (it != m_values.end() && it.value() == value)
        return true;
    // Every set writes the whole file, and a preload carries it all: the store as a whole is
    // bounded, not only each value.
    const qint64 before = it != m_values.end() ? key.size() + it.value().size() : 0;
    const qint64 total = m_totalLength - before + key.size() + value.size();
    if (total > m_maxTotalLength && total > m_totalLength) {
        qCDebug(lcEngine) << "KVStore::setValue / value of" << key.left(200)
                          << "refused: the store would hold" << total << "characters, more than"
                          << m_maxTotalLength;
        return false;
    }
    // The unreadable file goes aside now, before anything can be written over its name.
    keepDamagedAside();
    m_values.insert(key, value);
    m_totalLength = total;
    m_saveTimer.start();
    emit valueChanged(key, value);
    return true;
}

QMap<QString, QString> KVStore::values(const QString& pattern) const
{
    if (pattern == QLatin1String("*"))
        return m_values;
    const WildcardPattern wildcard(pattern);
    QMap<QString, QString> result;
    if (!wildcard.isValid())
        return result;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (wildcard.matches(it.key()))
            result.insert(it.key(), it.value());
    }
    return result;
}

} // namespace Nortavex
