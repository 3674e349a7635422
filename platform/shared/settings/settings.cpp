#include "shared/settings.h"
#include "shared/ownerfile.h"

#include "enginelogging.h"
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>

namespace Nortavex
{

namespace
{

    const QString kShippedComPassword = QStringLiteral("mopvex");
    const qint64 kMaxFileSize = 4 * 1024 * 1024;

    enum class Kind { Text, Flag, Int, Real, TextList, IdList };

    struct KeyRule {
        const char* key;
        Kind kind;
        double minimum;
        double maximum;
        QVariant fallback;
    };

    const QList<KeyRule>& keyRules()
    {
        static const QList<KeyRule> rules = {
            { "zandorComPassword", Kind::Text, 0, 0, QVariant() }, // default from the installation
            { "zandorComPort", Kind::Int, 0, 65535, 1024 },
            { "zandorComSecure", Kind::Flag, 0, 0, false },
            { "zandorComMaxLoggingIn", Kind::Int, 1, 4096, 64 },
            { "zandorComMaxClients", Kind::Int, 1, 4096, 32 },
            { "zandorComMaxLoggingInPerSource", Kind::Int, 1, 4096, 4 },
            { "zandorComMaxUnsentMiB", Kind::Int, 16, 65536, 512 },
            { "zandorComFrameGraceMs", Kind::Int, 1000, 3600 * 1000, 30000 },
            { "zandorComMinFrameKiBPerSecond", Kind::Int, 1, 1024 * 1024, 256 },
            { "kvMaxValueLength", Kind::Int, 1, 256 * 1024 * 1024, 1024 * 1024 },
            // Characters of every key and value together: what one set may cost in writing the file
            // and what a preload carries. Even at six bytes a character in the file, the largest
            // store still reads back.
            { "kvMaxTotalLength", Kind::Int, 1, 256 * 1024 * 1024, 16 * 1024 * 1024 },
            { "city", Kind::Text, 0, 0, QString() },
            { "state", Kind::Text, 0, 0, QString() },
            { "country", Kind::Text, 0, 0, QString() },
            { "latitude", Kind::Real, -90, 90, 0.0 },
            { "longitude", Kind::Real, -180, 180, 0.0 },
            { "autoDetectTimezone", Kind::Flag, 0, 0, false },
            { "timezone", Kind::Text, 0, 0, QString() },
            { "unitSystem", Kind::Int, 0, 1, 0 },
            { "tunelinkAddresses", Kind::TextList, 0, 0, QStringList() },
            { "enabledDevices", Kind::IdList, 0, 0, QStringList() },
            { "openFiles", Kind::TextList, 0, 0, QStringList() },
            { "emailHost", Kind::Text, 0, 0, QString() },
            { "emailUser", Kind::Text, 0, 0, QString() },
            { "emailPassword", Kind::Text, 0, 0, QString() },
            { "emailPort", Kind::Int, 1, 65535, 25 },
            { "emailSender", Kind::Text, 0, 0, QString() },
            { "emailErrorTo", Kind::Text, 0, 0, QString() },
            { "emailConnectionType", Kind::Int, 0, 2, 0 },
            { "proxyHost", Kind::Text, 0, 0, QString() },
            { "proxyUser", Kind::Text, 0, 0, QString() },
            { "proxyPassword", Kind::Text, 0, 0, QString() },
            { "proxyPort", Kind::Int, 1, 65535, 8080 },
            { "proxyType", Kind::Int, 0, 3, 0 },
            { "webRunPlain", Kind::Flag, 0, 0, false },
            { "webHttpPort", Kind::Int, 1, 65535, 80 },
            { "webRootPath", Kind::Text, 0, 0, QString() },
            { "webSecurePort", Kind::Int, 1, 65535, 443 },
            { "webRunSecure", Kind::Flag, 0, 0, false },
            // Limits of the engine's Lua state: time of one run (0: none) and its memory.
            { "luaRunLimitMs", Kind::Int, 0, 3600000, 5000 },
            { "luaMemoryLimitMiB", Kind::Int, 16, 65536, 512 },
            // Node files and the node tree: what one file or one peer may make the engine hold. The
            // lowest attribute count still reads every file this version writes.
            { "nodeFileMaxBytes", Kind::Int, 4096, 2147483647, 256 * 1024 * 1024 },
            { "nodeMaxAttributes", Kind::Int, 16, 1024, 64 },
            { "nodeMaxTextLength", Kind::Int, 1024, 16 * 1024 * 1024, 16 * 1024 * 1024 },
            { "engineMaxNodes", Kind::Int, 1, 100000000, 1000000 },
            // Kinds of event the engine keeps for the front ends' palette, the least recently seen
            // making room.
            { "engineMaxRegisteredEvents", Kind::Int, 10, 1000000, 10000 },
            // Time all pattern event nodes together may take for one event (0: no limit).
            { "eventPatternBudgetMs", Kind::Int, 0, 60000, 100 },
            // How long a window lookup may hold its caller on the accessibility bus.
            { "accessibilityCallLimitMs", Kind::Int, 50, 600000, 1000 },
        };
        return rules;
    }

    const KeyRule* findRule(const QString& key)
    {
        for (const KeyRule& rule : keyRules()) {
            if (key == QLatin1String(rule.key))
                return &rule;
        }
        return nullptr;
    }

    bool readNumber(const QVariant& value, double& number)
    {
        switch (value.userType()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::UShort:
        case QMetaType::Short:
            number = value.toDouble();
            return std::isfinite(number);
        default:
            return false;
        }
    }

    // The stored form of a value for a key, or an invalid variant when the value does not fit.
    QVariant normalized(const KeyRule& rule, const QVariant& value)
    {
        switch (rule.kind) {
        case Kind::Text:
            if (value.userType() != QMetaType::QString)
                return {};
            return value;
        case Kind::Flag:
            if (value.userType() != QMetaType::Bool)
                return {};
            return value;
        case Kind::Int: {
            double number = 0;
            if (!readNumber(value, number) || number != std::floor(number) || number < rule.minimum
                || number > rule.maximum)
                return {};
            return int(number);
        }
        case Kind::Real: {
            double number = 0;
            if (!readNumber(value, number) || number < rule.minimum || number > rule.maximum)
                return {};
            return number;
        }
        case Kind::TextList: {
            if (value.userType() == QMetaType::QStringList)
                return value;
            if (value.userType() != QMetaType::QVariantList)
                return {};
            QStringList list;
            for (const QVariant& item : value.toList()) {
                if (item.userType() != QMetaType::QString)
                    return {};
                list.append(item.toString());
            }
            return list;
        }
        case Kind::IdList: {
            // Kept as decimal text, so that 64-bit ids survive JSON.
            QVariantList items;
            if (value.userType() == QMetaType::QStringList) {
                for (const QString& s : value.toStringList())
                    items.append(s);
            } else if (value.userType() == QMetaType::QVariantList) {
                items = value.toList();
            } else {
                return {};
            }
            QStringList list;
            for (const QVariant& item : items) {
                bool ok = false;
                quint64 id = 0;
                double number = 0;
                if (item.userType() == QMetaType::QString) {
                    id = item.toString().toULongLong(&ok);
                } else if (readNumber(item, number) && number >= 0 && number < 9007199254740992.0
                    && number == std::floor(number)) {
                    id = quint64(number);
                    ok = true;
                }
                if (!ok)
                    return {};
                list.append(QString::number(id));
            }
            return list;
        }
        }
        return {};
    }

} // namespace

class Settings::EmailPart : public IEmailSettings
{
public:
    explicit EmailPart(Settings& settings)
        : m_settings(settings)
    {
    }
    QString host() const override { return m_settings.value(QStringLiteral("emailHost")).toString(); }
    void setHost(const QString& host) override { m_settings.setValue(QStringLiteral("emailHost"), host); }
    QString user() const override { return m_settings.value(QStringLiteral("emailUser")).toString(); }
    void setUser(const QString& user) override { m_settings.setValue(QStringLiteral("emailUser"), user); }
    QString password() const override { return m_settings.value(QStringLiteral("emailPassword")).toString(); }
    void setPassword(const QString& password) override
    {
        m_settings.setValue(QStringLiteral("emailPassword"), password);
    }
    quint16 port() const override { return quint16(m_settings.value(QStringLiteral("emailPort")).toInt()); }
    void setPort(int port) override { m_settings.setValue(QStringLiteral("emailPort"), port); }
    QString sender() const override { return m_settings.value(QStringLiteral("emailSender")).toString(); }
    void setSender(const QString& sender) override
    {
        m_settings.setValue(QStringLiteral("emailSender"), sender);
    }
    QString errorTo() const override { return m_settings.value(QStringLiteral("emailErrorTo")).toString(); }
    void setErrorTo(const QString& errorTo) override
    {
        m_settings.setValue(QStringLiteral("emailErrorTo"), errorTo);
    }
    int connectionType() const override
    {
        return m_settings.value(QStringLiteral("emailConnectionType")).toInt();
    }
    void setConnectionType(int type) override
    {
        m_settings.setValue(QStringLiteral("emailConnectionType"), type);
    }

private:
    Settings& m_settings;
};

class Settings::ProxyPart : public IProxySettings
{
public:
    explicit ProxyPart(Settings& settings)
        : m_settings(settings)
    {
    }
    QString host() const override { return m_settings.value(QStringLiteral("proxyHost")).toString(); }
    void setHost(const QString& host) override { m_settings.setValue(QStringLiteral("proxyHost"), host); }
    QString user() const override { return m_settings.value(QStringLiteral("proxyUser")).toString(); }
    void setUser(const QString& user) override { m_settings.setValue(QStringLiteral("proxyUser"), user); }
    QString password() const override { return m_settings.value(QStringLiteral("proxyPassword")).toString(); }
    void setPassword(const QString& password) override
    {
        m_settings.setValue(QStringLiteral("proxyPassword"), password);
    }
    quint16 port() const override { return quint16(m_settings.value(QStringLiteral("proxyPort")).toInt()); }
    void setPort(int port) override { m_settings.setValue(QStringLiteral("proxyPort"), port); }
    int type() const override { return m_settings.value(QStringLiteral("proxyType")).toInt(); }
    void setType(int type) override { m_settings.setValue(QStringLiteral("proxyType"), type); }

private:
    Settings& m_settings;
};

class Settings::WebServerPart : public IWebServerSettings
{
public:
    WebServerPart(Settings& settings)
        : IWebServerSettings(&settings)
        , m_settings(settings)
    {
    }
    bool runPlain() const override { return m_settings.value(QStringLiteral("webRunPlain")).toBool(); }
    void setRunPlain(bool run) override { m_settings.setValue(QStringLiteral("webRunPlain"), run); }
    int httpPort() const override { return m_settings.value(QStringLiteral("webHttpPort")).toInt(); }
    void setHttpPort(int port) override { m_settings.setValue(QStringLiteral("webHttpPort"), port); }
    QString rootPath() const override { return m_settings.value(QStringLiteral("webRootPath")).toString(); }
    void setRootPath(const QString& path) override
    {
        m_settings.setValue(QStringLiteral("webRootPath"), path);
    }
    int securePort() const override { return m_settings.value(QStringLiteral("webSecurePort")).toInt(); }
    void setSecurePort(int port) override { m_settings.setValue(QStringLiteral("webSecurePort"), port); }
    bool runSecure() const override { return m_settings.value(QStringLiteral("webRunSecure")).toBool(); }
    void setRunSecure(bool run) override { m_settings.setValue(QStringLiteral("webRunSecure"), run); }

    void notify() { emit changed(); }

private:
    Settings& m_settings;
};

Settings::Settings(const QString& appDir, const QString& dataDir, const QString& hostName,
    const QString& userName, bool ownsStore, QObject* parent)
    : ISettings(parent)
    , m_appDir(appDir)
    , m_dataDir(dataDir)
    , m_hostName(hostName)
    , m_userName(userName)
    , m_ownsStore(ownsStore)
    , m_email(new EmailPart(*this))
    , m_proxy(new ProxyPart(*this))
    , m_webServer(new WebServerPart(*this))
{
    if (m_ownsStore)
        load();
}

Settings::~Settings() = default;

QString Settings::installationFileName()
{
    return QStringLiteral("installation.json");
}

QString Settings::storeFileName()
{
    return QStringLiteral("settings.json");
}

QString Settings::defaultComPassword(const QString& appDir)
{
    QFile file(QDir(appDir).filePath(installationFileName()));
    if (!file.exists())
        return kShippedComPassword;
    if (file.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly)) {
        qCDebug(lcEngine)
            << "Settings::defaultComPassword / installation file unreadable, using the shipped default";
        return kShippedComPassword;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonValue value = document.object().value(QStringLiteral("defaultComPassword"));
    if (!value.isString()) {
        qCDebug(lcEngine)
            << "Settings::defaultComPassword / no password in the installation file, using the shipped "
               "default";
        return kShippedComPassword;
    }
    return value.toString();
}

QString Settings::irCodeDatabaseHost() const
{
    QFile file(QDir(m_appDir).filePath(installationFileName()));
    if (!file.exists())
        return QString();
    if (file.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly)) {
        qCDebug(lcEngine) << "Settings::irCodeDatabaseHost / installation file unreadable";
        return QString();
    }
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(QStringLiteral("irCodeDatabaseHost"))
        .toString();
}

bool Settings::setIrCodeDatabaseHost(const QString& host)
{
    const QString path = QDir(m_appDir).filePath(installationFileName());
    QJsonObject object;
    QFile file(path);
    if (file.exists()) {
        if (file.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly)) {
            qCDebug(lcEngine) << "Settings::setIrCodeDatabaseHost / installation file unreadable";
            return false;
        }
        object = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
    }
    if (host.isEmpty())
        object.remove(QStringLiteral("irCodeDatabaseHost"));
    else
        object.insert(QStringLiteral("irCodeDatabaseHost"), host);
    QDir().mkpath(m_appDir);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(object).toJson()) < 0 || !out.commit()) {
        qCDebug(lcEngine) << "Settings::setIrCodeDatabaseHost / could not write" << path;
        return false;
    }
    return true;
}

QString Settings::scriptPluginPath() const
{
    QString path = QDir::cleanPath(QDir(m_appDir).filePath(QStringLiteral("plugins")));
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString Settings::certificatePath() const
{
    return QDir(m_dataDir).filePath(QStringLiteral("certificates"));
}

QVariant Settings::value(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return it.value();
    if (key == QLatin1String("zandorComPassword"))
        return defaultComPassword(m_appDir);
    const KeyRule* rule = findRule(key);
    return rule ? rule->fallback : QVariant();
}

bool Settings::setValue(const QString& key, const QVariant& newValue)
{
    const KeyRule* rule = findRule(key);
    const QVariant stored = rule ? normalized(*rule, newValue) : QVariant();
    if (!stored.isValid()) {
        // The value itself is not shown: it may be a secret.
        qCDebug(lcEngine) << "Settings::setValue / refused value for" << peerText(key);
        return false;
    }
    if (m_values.contains(key) && m_values.value(key) == stored)
        return true;
    QVariantMap candidate = m_values;
    candidate.insert(key, stored);
    if (!fitsStore(candidate)) {
        qCDebug(lcEngine) << "Settings::setValue / refused value for" << peerText(key)
                          << ": the settings file would grow too large to be read again";
        return false;
    }
    const bool unitChanged = key == QLatin1String("unitSystem") && stored != value(key);
    m_values = candidate;
    if (key.startsWith(QLatin1String("web")))
        m_webServer->notify();
    valuesChanged(unitChanged);
    return true;
}

void Settings::valuesChanged(bool unitSystemChanged)
{
    if (m_ownsStore && !save())
        qCDebug(lcEngine) << "Settings::save / could not write" << QDir(m_dataDir).filePath(storeFileName());
    emit changed();
    if (unitSystemChanged)
        emit this->unitSystemChanged(unitSystem());
}

QString Settings::zandorComPassword() const
{
    return value(QStringLiteral("zandorComPassword")).toString();
}

void Settings::setZandorComPassword(const QString& password)
{
    setValue(QStringLiteral("zandorComPassword"), password);
}

quint16 Settings::zandorComPort() const
{
    return quint16(value(QStringLiteral("zandorComPort")).toInt());
}

void Settings::setZandorComPort(quint16 port)
{
    setValue(QStringLiteral("zandorComPort"), int(port));
}

bool Settings::zandorComSecure() const
{
    return value(QStringLiteral("zandorComSecure")).toBool();
}

void Settings::setZandorComSecure(bool secure)
{
    setValue(QStringLiteral("zandorComSecure"), secure);
}

int Settings::maxLoggingInConnections() const
{
    return value(QStringLiteral("zandorComMaxLoggingIn")).toInt();
}

int Settings::maxClientConnections() const
{
    return value(QStringLiteral("zandorComMaxClients")).toInt();
}

int Settings::maxUnsentMiB() const
{
    return value(QStringLiteral("zandorComMaxUnsentMiB")).toInt();
}

int Settings::frameGraceMs() const
{
    return value(QStringLiteral("zandorComFrameGraceMs")).toInt();
}

int Settings::minFrameKiBPerSecond() const
{
    return value(QStringLiteral("zandorComMinFrameKiBPerSecond")).toInt();
}

int Settings::maxLoggingInConnectionsPerSource() const
{
    return value(QStringLiteral("zandorComMaxLoggingInPerSource")).toInt();
}

int Settings::luaRunLimitMs() const
{
    return value(QStringLiteral("luaRunLimitMs")).toInt();
}

int Settings::luaMemoryLimitMiB() const
{
    return value(QStringLiteral("luaMemoryLimitMiB")).toInt();
}

qint64 Settings::nodeFileMaxBytes() const
{
    return value(QStringLiteral("nodeFileMaxBytes")).toLongLong();
}

int Settings::nodeMaxAttributes() const
{
    return value(QStringLiteral("nodeMaxAttributes")).toInt();
}

int Settings::nodeMaxTextLength() const
{
    return value(QStringLiteral("nodeMaxTextLength")).toInt();
}

quint64 Settings::engineMaxNodes() const
{
    return value(QStringLiteral("engineMaxNodes")).toULongLong();
}

int Settings::engineMaxRegisteredEvents() const
{
    return value(QStringLiteral("engineMaxRegisteredEvents")).toInt();
}

int Settings::kvMaxValueLength() const
{
    return value(QStringLiteral("kvMaxValueLength")).toInt();
}

int Settings::kvMaxTotalLength() const
{
    return value(QStringLiteral("kvMaxTotalLength")).toInt();
}

int Settings::eventPatternBudgetMs() const
{
    return value(QStringLiteral("eventPatternBudgetMs")).toInt();
}

QString Settings::city() const
{
    return value(QStringLiteral("city")).toString();
}

void Settings::setCity(const QString& city)
{
    setValue(QStringLiteral("city"), city);
}

QString Settings::state() const
{
    return value(QStringLiteral("state")).toString();
}

void Settings::setState(const QString& state)
{
    setValue(QStringLiteral("state"), state);
}

QString Settings::country() const
{
    return value(QStringLiteral("country")).toString();
}

void Settings::setCountry(const QString& country)
{
    setValue(QStringLiteral("country"), country);
}

double Settings::latitude() const
{
    return value(QStringLiteral("latitude")).toDouble();
}

void Settings::setLatitude(double latitude)
{
    setValue(QStringLiteral("latitude"), latitude);
}

double Settings::longitude() const
{
    return value(QStringLiteral("longitude")).toDouble();
}

void Settings::setLongitude(double longitude)
{
    setValue(QStringLiteral("longitude"), longitude);
}

bool Settings::autoDetectTimezone() const
{
    return value(QStringLiteral("autoDetectTimezone")).toBool();
}

void Settings::setAutoDetectTimezone(bool autoDetect)
{
    setValue(QStringLiteral("autoDetectTimezone"), autoDetect);
}

QString Settings::timezone() const
{
    return value(QStringLiteral("timezone")).toString();
}

void Settings::setTimezone(const QString& timezone)
{
    setValue(QStringLiteral("timezone"), timezone);
}

ISettings::UnitSystem Settings::unitSystem() const
{
    return value(QStringLiteral("unitSystem")).toInt() == IMPERIAL ? IMPERIAL : METRIC;
}

void Settings::setUnitSystem(int unitSystem)
{
    setValue(QStringLiteral("unitSystem"), unitSystem);
}

QStringList Settings::tunelinkAddresses() const
{
    return value(QStringLiteral("tunelinkAddresses")).toStringList();
}

void Settings::setTunelinkAddresses(const QStringList& addresses)
{
    setValue(QStringLiteral("tunelinkAddresses"), addresses);
}

QList<quint64> Settings::enabledDevices() const
{
    QList<quint64> devices;
    const QStringList ids = value(QStringLiteral("enabledDevices")).toStringList();
    for (const QString& id : ids)
        devices.append(id.toULongLong());
    return devices;
}

bool Settings::hasEnabledDevices() const
{
    return m_values.contains(QStringLiteral("enabledDevices"));
}

void Settings::setEnabledDevices(const QList<quint64>& devices)
{
    QStringList ids;
    for (quint64 id : devices)
        ids.append(QString::number(id));
    setValue(QStringLiteral("enabledDevices"), ids);
}

QStringList Settings::openFiles() const
{
    return value(QStringLiteral("openFiles")).toStringList();
}

void Settings::setOpenFiles(const QStringList& files)
{
    setValue(QStringLiteral("openFiles"), files);
}

IEmailSettings& Settings::emailSettings()
{
    return *m_email;
}

IWebServerSettings& Settings::webServerSettings()
{
    return *m_webServer;
}

IProxySettings& Settings::proxySettings()
{
    return *m_proxy;
}

QVariantMap Settings::serialize() const
{
    QVariantMap map;
    for (const KeyRule& rule : keyRules()) {
        const QString key = QLatin1String(rule.key);
        map.insert(key, value(key));
    }
    return map;
}

namespace
{

    // What a setting takes, for the sender of a value it refused.
    QString expectedValue(const KeyRule& rule)
    {
        switch (rule.kind) {
        case Kind::Text:
            return Settings::tr("it takes a text");
        case Kind::Flag:
            return Settings::tr("it takes true or false");
        case Kind::Int:
            return Settings::tr("it takes a whole number from %1 to %2")
                .arg(qint64(rule.minimum))
                .arg(qint64(rule.maximum));
        case Kind::Real:
            return Settings::tr("it takes a number from %1 to %2").arg(rule.minimum).arg(rule.maximum);
        case Kind::TextList:
            return Settings::tr("it takes a list of texts");
        case Kind::IdList:
            return Settings::tr("it takes a list of device ids");
        }
        return QString();
    }

} // namespace

bool Settings::deserialize(const QVariantMap& map, QString* refusal, QStringList* refused)
{
    bool taken = false;
    bool changedAny = false;
    bool webChanged = false;
    const UnitSystem oldUnit = unitSystem();
    QVariantMap candidate = m_values;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const KeyRule* rule = findRule(it.key());
        if (!rule)
            continue;
        const QVariant stored = normalized(*rule, it.value());
        if (!stored.isValid()) {
            qCDebug(lcEngine) << "Settings::deserialize / refused value for" << peerText(it.key());
            if (refused)
                refused->append(tr("Settings::deserialize / the value for \"%1\" was refused: %2.")
                                    .arg(it.key(), expectedValue(*rule)));
            continue;
        }
        taken = true;
        if (candidate.contains(it.key()) && candidate.value(it.key()) == stored)
            continue;
        candidate.insert(it.key(), stored);
        changedAny = true;
        if (it.key().startsWith(QLatin1String("web")))
            webChanged = true;
    }
    if (changedAny && !fitsStore(candidate)) {
        // All or nothing: the file must stay readable at the next start.
        qCDebug(lcEngine) << "Settings::deserialize / refused: the settings file would grow too large";
        if (refusal)
            *refusal = tr("The settings were not changed: with these values the settings file would "
                          "be larger than %1 MiB and could not be read at the next start.")
                           .arg(maxStoreFileSize() / (1024 * 1024));
        return false;
    }
    if (changedAny) {
        m_values = candidate;
        if (webChanged)
            m_webServer->notify();
        valuesChanged(oldUnit != unitSystem());
    }
    if (!taken && !map.isEmpty())
        qCDebug(lcEngine) << "Settings::deserialize / no known settings in the map";
    return taken || map.isEmpty();
}

void Settings::saveSettingsToCore()
{
    emit updateSettings(serialize());
}

void Settings::load()
{
    const QString path = QDir(m_dataDir).filePath(storeFileName());
    QByteArray bytes;
    switch (OwnerFile::readDataFile(path, kMaxFileSize, &bytes)) {
    case OwnerFile::ReadStatus::Missing:
        return;
    case OwnerFile::ReadStatus::Failed:
        qCDebug(lcEngine) << "Settings::load / cannot read" << path;
        return;
    case OwnerFile::ReadStatus::NotRegular:
        // A link or FIFO is not ours to follow: the link itself is moved aside, its target untouched.
        qCDebug(lcEngine) << "Settings::load / not a regular file" << path;
        setAside(path);
        return;
    case OwnerFile::ReadStatus::TooLarge:
        // Too large to be ours, but it may still hold the user's settings: keep it for them.
        setAside(path);
        return;
    case OwnerFile::ReadStatus::Read:
        break;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        setAside(path);
        return;
    }
    const QVariantMap map = document.object().toVariantMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const KeyRule* rule = findRule(it.key());
        if (!rule) {
            // Written by another version: kept as it is and written back unchanged.
            m_unknown.insert(it.key(), document.object().value(it.key()));
            continue;
        }
        const QVariant stored = normalized(*rule, it.value());
        if (stored.isValid())
            m_values.insert(it.key(), stored);
        else
            qCDebug(lcEngine) << "Settings::load / ignored value for" << peerText(it.key());
    }
}

void Settings::setAside(const QString& path)
{
    const QString aside = OwnerFile::keepAside(path, QStringLiteral(".damaged"));
    if (!aside.isEmpty())
        qCDebug(lcEngine) << "Settings::load / damaged settings file moved to" << aside;
    else
        qCDebug(lcEngine) << "Settings::load / could not move the damaged settings file" << path;
}

bool Settings::save() const
{
    // Secrets are inside: owner only.
    return OwnerFile::writeDataFile(QDir(m_dataDir).filePath(storeFileName()), storedBytes(m_values));
}

QJsonObject Settings::storedObject(const QVariantMap& values) const
{
    QJsonObject object = m_unknown;
    const QJsonObject known = QJsonObject::fromVariantMap(values);
    for (auto it = known.constBegin(); it != known.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QByteArray Settings::storedBytes(const QVariantMap& values) const
{
    return QJsonDocument(storedObject(values)).toJson();
}

bool Settings::fitsStore(const QVariantMap& values) const
{
    return storedBytes(values).size() <= kMaxFileSize;
}

qint64 Settings::maxStoreFileSize()
{
    return kMaxFileSize;
}

QString Settings::installationText(const QString& appDir, const QString& key, const QString& fallback)
{
    QFile file(QDir(appDir).filePath(installationFileName()));
    if (!file.exists())
        return fallback;
    if (file.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly)) {
        qCDebug(lcEngine) << "Settings::installationText / installation file unreadable";
        return fallback;
    }
    const QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value(key);
    return value.isString() ? value.toString() : fallback;
}

} // namespace Nortavex
