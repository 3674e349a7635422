#pragma once

#include "shared/ikvcommands.h"

#include <QMap>
#include <QObject>
#include <QTimer>

namespace Nortavex
{

// The back end's key-value store: a JSON object in one file of the data directory, replaced
// atomically (owner only). Changes are written once per turn of the event loop, however many
// came in it, and whatever is pending is written when the store goes. It is also the back
// end's own IKVCommands.
class KVStore : public QObject, public IKVCommands
{
    Q_OBJECT
public:
    static QString fileName() { return QStringLiteral("keyvalues.json"); }
    static constexpr int DefaultMaxValueLength = 1024 * 1024;
    static constexpr int DefaultMaxTotalLength = 16 * 1024 * 1024;

    explicit KVStore(const QString& dataDir, QObject* parent = nullptr);
    ~KVStore() override;

    QString path() const { return m_path; }
    // Reads the file; a missing file is an empty store, a malformed one (or a link or FIFO in
    // its place) is kept aside untouched at the first change.
    bool load();
    // Writes now, pending or not.
    bool save();

    // Values longer than this (in characters) are refused.
    int maxValueLength() const { return m_maxValueLength; }
    void setMaxValueLength(int length) { m_maxValueLength = length; }
    // A set that would make all keys and values together longer than this (in characters) is
    // refused; one that shrinks a store already over it (read from an older file) is taken.
    qint64 maxTotalLength() const { return m_maxTotalLength; }
    void setMaxTotalLength(qint64 length) { m_maxTotalLength = length; }
    // Characters of all keys and values together.
    qint64 totalLength() const { return m_totalLength; }

    // Everything is local in the back end: nothing to fetch.
    bool preload(const QString& pattern, quint64 timeout = 1000) override;
    QString value(const QString& key) const override;
    bool contains(const QString& key) const override;
    bool setValue(const QString& key, const QString& value, quint64 timeout = 1000) override;

    // The pairs whose key matches the wildcard pattern ("*" every key).
    QMap<QString, QString> values(const QString& pattern) const;
    // Every pair, by key.
    const QMap<QString, QString>& pairs() const { return m_values; }

signals:
    void valueChanged(QString key, QString value);

private:
    void keepDamagedAside();

    QString m_path;
    QMap<QString, QString> m_values;
    QTimer m_saveTimer;
    int m_maxValueLength = DefaultMaxValueLength;
    qint64 m_maxTotalLength = DefaultMaxTotalLength;
    qint64 m_totalLength = 0;
    bool m_loadFailed = false;
};

} // namespace Nortavex
