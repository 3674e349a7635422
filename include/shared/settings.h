#pragma once

#include "shared/iemailsettings.h"
#include "shared/iproxysettings.h"
#include "shared/isettings.h"
#include "shared/iwebserversettings.h"

#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace Nortavex
{

// The engine settings. With ownsStore (the back end) they live in a JSON file in the data
// directory, written atomically with mode 0600 on every change; without (a front end's mirror)
// they are filled by deserialize() from the back end's map. The passwords held here are secrets:
// they never reach a log line or debug output.
class Settings : public ISettings
{
    Q_OBJECT
public:
    Settings(const QString& appDir, const QString& dataDir, const QString& hostName, const QString& userName,
        bool ownsStore, QObject* parent = nullptr);
    ~Settings() override;

    // The connection password shipped with an installation: the "defaultComPassword" text of the
    // optional file installationFileName() beside the programs, else the built-in default.
    static QString defaultComPassword(const QString& appDir);
    static QString installationFileName();
    // The IR code database service as host[:port]: the "irCodeDatabaseHost" text of the installation
    // file; empty when unset (nothing is shipped). The setter writes that key and keeps the others.
    QString irCodeDatabaseHost() const;
    bool setIrCodeDatabaseHost(const QString& host);
    static QString storeFileName();

    QString applicationDir() const { return m_appDir; }
    QString applicationPath() const { return m_appDir; }
    QString dataPath() const override { return m_dataDir; }
    QString scriptPluginPath() const override;
    QString certificatePath() const;
    QString hostName() const { return m_hostName; }
    QString userName() const { return m_userName; }
    bool ownsStore() const { return m_ownsStore; }

    QString zandorComPassword() const;
    QString comPassword() const { return zandorComPassword(); }
    void setZandorComPassword(const QString& password);
    quint16 zandorComPort() const;
    void setZandorComPort(quint16 port);
    bool zandorComSecure() const;
    void setZandorComSecure(bool secure);
    // Connections the back end keeps before their login, and front ends logged in at once.
    int maxLoggingInConnections() const;
    int maxClientConnections() const;
    // Of the connections before their login, those from one address (one local user on this computer).
    int maxLoggingInConnectionsPerSource() const;
    // Bytes waiting to be sent to all front ends together, in MiB.
    int maxUnsentMiB() const;
    // An incoming frame must be complete within the grace (ms) plus one second per so many KiB.
    int frameGraceMs() const;
    int minFrameKiBPerSecond() const;
    // One Lua run's time in milliseconds (0: no limit) and the Lua state's memory in MiB.
    int luaRunLimitMs() const;
    int luaMemoryLimitMiB() const;
    // Node files: bytes of one file, attributes of one element and characters of one text, on
    // load and on save; and the nodes the engine holds in all its files together.
    qint64 nodeFileMaxBytes() const;
    int nodeMaxAttributes() const;
    int nodeMaxTextLength() const;
    quint64 engineMaxNodes() const;
    // Kinds of event kept in the registered list (the front ends' event palette).
    int engineMaxRegisteredEvents() const;
    // Milliseconds all regular-expression event nodes together may take for one event (0: no
    // limit); the nodes left after that count as no match for it.
    int eventPatternBudgetMs() const;

    // The longest value the key-value store takes, in characters.
    int kvMaxValueLength() const;
    // The most characters all keys and values of the store may hold together.
    int kvMaxTotalLength() const;
    // The largest settings file this version reads back; a change that would write a larger one
    // is refused, since the next start could not read it.
    static qint64 maxStoreFileSize();

    QString city() const;
    void setCity(const QString& city);
    QString state() const;
    void setState(const QString& state);
    QString country() const;
    void setCountry(const QString& country);
    double latitude() const;
    void setLatitude(double latitude);
    double longitude() const;
    void setLongitude(double longitude);
    bool autoDetectTimezone() const;
    void setAutoDetectTimezone(bool autoDetect);
    QString timezone() const;
    void setTimezone(const QString& timezone);
    UnitSystem unitSystem() const override;
    // Only 0 (metric) and 1 (imperial) are accepted.
    void setUnitSystem(int unitSystem);
    QStringList tunelinkAddresses() const;
    void setTunelinkAddresses(const QStringList& addresses);

    // Plug-in devices enabled last time, and the node files open last time.
    QList<quint64> enabledDevices() const;
    // Whether an enabled set was ever stored (an empty one the user chose counts); a new
    // installation has none.
    bool hasEnabledDevices() const;
    void setEnabledDevices(const QList<quint64>& devices);
    QStringList openFiles() const;
    void setOpenFiles(const QStringList& files);

    IEmailSettings& emailSettings() override;
    IWebServerSettings& webServerSettings();
    IProxySettings& proxySettings();

    // Every stored value, for a front end's mirror (the passwords included: the settings dialog
    // edits them there).
    QVariantMap serialize() const;
    // Takes the known keys of a map (unknown keys and values of the wrong kind are ignored); the
    // directories of this process are never replaced. False when nothing could be taken, or when
    // the change as a whole was refused: then nothing changed and `refusal` says why. Each value
    // ignored for being of the wrong kind or out of its range adds a line to `refused`, naming
    // the setting and what it takes (never the value, which may be a secret).
    bool deserialize(const QVariantMap& map, QString* refusal = nullptr, QStringList* refused = nullptr);

    // Sends every value to the back end through updateSettings.
    void saveSettingsToCore();

    // Internal: the parts store through these.
    QVariant value(const QString& key) const;
    bool setValue(const QString& key, const QVariant& value);

    // A text of the installation file beside the programs in appDir (web-service hosts, client
    // values); fallback when the file or the key is missing or not a text.
    static QString installationText(
        const QString& appDir, const QString& key, const QString& fallback = QString());

signals:
    void updateSettings(QVariantMap settings);

private:
    void load();
    void setAside(const QString& path);
    bool save() const;
    QJsonObject storedObject(const QVariantMap& values) const;
    QByteArray storedBytes(const QVariantMap& values) const;
    bool fitsStore(const QVariantMap& values) const;
    void valuesChanged(bool unitSystemChanged);

    class EmailPart;
    class ProxyPart;
    class WebServerPart;

    QString m_appDir;
    QString m_dataDir;
    QString m_hostName;
    QString m_userName;
    bool m_ownsStore;
    QVariantMap m_values;
    // Keys of the stored file that this version does not know, written back as they were.
    QJsonObject m_unknown;
    std::unique_ptr<EmailPart> m_email;
    std::unique_ptr<ProxyPart> m_proxy;
    WebServerPart* m_webServer;
};

} // namespace Nortavex
