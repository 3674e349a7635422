#include "irdatabase.h"

#include "shared/settings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

namespace IrDatabase
{

Defaults& Defaults::instance()
{
    static Defaults defaults;
    return defaults;
}

namespace
{

    // Both halves of an in-process installation give theirs; either reads the same file.
    QMutex settingsMutex;
    QPointer<Nortavex::Settings> hostSettings;

    QString configuredHost()
    {
        if (!Defaults::instance().host.isEmpty())
            return Defaults::instance().host;
        QMutexLocker lock(&settingsMutex);
        return hostSettings ? hostSettings->irCodeDatabaseHost() : QString();
    }

} // namespace

void setSettings(Nortavex::Settings* settings)
{
    QMutexLocker lock(&settingsMutex);
    hostSettings = settings;
}

QString host()
{
    return configuredHost();
}

QString installationFile()
{
    QMutexLocker lock(&settingsMutex);
    const QString folder = hostSettings ? hostSettings->applicationPath() : QString();
    return folder.isEmpty() ? Nortavex::Settings::installationFileName()
                            : QDir(folder).filePath(Nortavex::Settings::installationFileName());
}

QUrl url(const QString& path, const QList<QPair<QString, QString>>& query)
{
    const QString host = configuredHost();
    if (host.isEmpty())
        return QUrl();
    QUrl address(QStringLiteral("http://") + host + QStringLiteral("/irdb/") + path);
    if (!query.isEmpty()) {
        QUrlQuery items;
        items.setQueryItems(query);
        address.setQuery(items);
    }
    return address;
}

bool parseList(const QByteArray& body, QList<QVariantMap>* objects)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    objects->clear();
    for (const QJsonValue& value : document.array()) {
        if (value.isObject())
            objects->append(value.toObject().toVariantMap());
    }
    return true;
}

QByteArray submissionBody(
    const QString& manufacturer, const QString& model, const QList<QPair<QString, QString>>& codes)
{
    QVariantList list;
    for (const auto& code : codes)
        list.append(
            QVariantMap { { QStringLiteral("code"), code.second }, { QStringLiteral("name"), code.first } });
    const QVariantMap document { { QStringLiteral("codes"), list }, { QStringLiteral("dev_name"), model },
        { QStringLiteral("man_name"), manufacturer } };
    const QString json
        = QString::fromUtf8(QJsonDocument::fromVariant(document).toJson(QJsonDocument::Indented));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("codes"), json);
    // A query leaves "+" as it is, which a form decoder reads as a space.
    return query.query(QUrl::FullyEncoded).toUtf8().replace("+", "%2B");
}

void dropReply(QObject* receiver, QNetworkReply*& slot)
{
    QNetworkReply* reply = slot;
    slot = nullptr;
    if (!reply)
        return;
    QObject::disconnect(reply, nullptr, receiver, nullptr);
    reply->abort();
    reply->deleteLater();
}

} // namespace IrDatabase
