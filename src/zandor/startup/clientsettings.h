#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace Nortavex
{

// The settings of one user's front end (tray, recent panel addresses, window geometry and dock
// state, language), kept in "clientSettings.json" in the data directory. Read once on
// construction; written whole by save().
class ClientSettings : public QObject
{
    Q_OBJECT
public:
    ClientSettings(QDir appDir, QDir dataDir, QObject* parent = nullptr);

    QDir appDir() const { return m_appDir; }
    QDir dataDir() const { return m_dataDir; }
    QString filePath() const;

    bool useTray() const { return m_useTray; }
    QString language() const { return m_language; }
    void setLanguage(const QString& language);
    QByteArray geometry() const { return m_geometry; }
    void setGeometry(const QByteArray& geometry);
    QByteArray state() const { return m_state; }
    void setState(const QByteArray& state);

    // Most recent first.
    QList<QUrl> MVMRU() const { return m_mvmru; }
    void addMVMRU(const QUrl& url);
    bool removeMVMRU(const QUrl& url);

    QVariantMap serialize() const;
    bool save();

    static const int maxMVMRU = 5;

signals:
    void changed();
    void useTrayChanged();
    void MVMRUChanged();
    void geometryChanged();
    void stateChanged();

public slots:
    void deserialize(QVariantMap map);
    void setUseTray(bool useTray);

private:
    QDir m_appDir;
    QDir m_dataDir;
    QList<QUrl> m_mvmru;
    QByteArray m_geometry;
    QByteArray m_state;
    QString m_language;
    bool m_useTray = false;
};

} // namespace Nortavex
