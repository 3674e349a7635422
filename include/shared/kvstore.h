#pragma once

#include "shared/ikvcommands.h"

#include <QMap>
#include <QObject>

namespace Nortavex
{

// The back end's key-value store: a JSON object in one file of the data directory, replaced
// atomically (owner only) on every change. It is also the back end's own IKVCommands.
class KVStore : public QObject, public IKVCommands
{
    Q_OBJECT
public:
    static QString fileName() { return QStringLiteral("keyvalues.json"); }

    explicit KVStore(const QString& dataDir, QObject* parent = nullptr);

    QString path() const { return m_path; }
    // Reads the file; a missing file is an empty store, a malformed one is kept aside untouched.
    bool load();
    bool save();

    // Everything is local in the back end: nothing to fetch.
    bool preload(const QString& pattern, quint64 timeout = 1000) override;
    QString value(const QString& key) const override;
    bool contains(const QString& key) const override;
    bool setValue(const QString& key, const QString& value, quint64 timeout = 1000) override;

    // The pairs whose key matches the wildcard pattern ("*" every key).
    QMap<QString, QString> values(const QString& pattern) const;

signals:
    void valueChanged(QString key, QString value);

private:
    QString m_path;
    QMap<QString, QString> m_values;
    bool m_loadFailed = false;
};

} // namespace Nortavex
