#include "coreinterface.h"

#include "qnortavexuiloader.h"

#include "shared/settings.h"
#include "zandor/izandor6.h"

#include "scripthostlogging.h"
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScriptEngine>
#include <QUrlQuery>
#include <QUuid>
#include <memory>

CoreInterface::CoreInterface(IZandor6* host, QScriptEngine* engine)
    : m_host(host)
    , m_network(new QNetworkAccessManager)
    , m_engine(engine)
{
}

CoreInterface::~CoreInterface()
{
    // Replies still pending are destroyed with the manager; their completions find no engine.
    m_engine = nullptr;
    delete m_network;
}

int CoreInterface::messageBox(
    int icon, QWidget* parent, const QString& title, const QString& caption, int b1, int b2)
{
    QMessageBox box(QMessageBox::Icon(icon), title, caption, QMessageBox::NoButton, parent);
    if (b1)
        box.addButton(QMessageBox::StandardButton(b1));
    if (b2)
        box.addButton(QMessageBox::StandardButton(b2));
    if (!b1 && !b2)
        box.addButton(QMessageBox::Ok);
    return box.exec();
}

int CoreInterface::warningDialog(QWidget* parent, QString title, QString caption, int b1, int b2)
{
    return messageBox(QMessageBox::Warning, parent, title, caption, b1, b2);
}

int CoreInterface::messageDialog(QWidget* parent, QString title, QString caption, int b1, int b2)
{
    return messageBox(QMessageBox::Information, parent, title, caption, b1, b2);
}

QString CoreInterface::inputDialogText(QWidget* parent, QString title, QString label, QString def)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, def, &ok);
    return ok ? text : QString();
}

QString CoreInterface::inputDialogCombo(
    QWidget* parent, QString title, QString label, QString json, QString def)
{
    qCDebug(lcScriptHost) << json;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    qCDebug(lcScriptHost) << error.errorString();
    QStringList labels;
    QStringList values;
    int current = 0;
    if (document.isArray()) {
        const QJsonArray array = document.array();
        for (int i = 0; i < array.size(); ++i) {
            const QString text = array.at(i).toString();
            labels << text;
            values << text;
            if (text == def)
                current = i;
        }
    } else if (document.isObject()) {
        const QJsonObject object = document.object();
        QStringList keys = object.keys();
        keys.sort();
        for (const QString& key : keys) {
            labels << object.value(key).toString();
            values << key;
            if (key == def)
                current = values.size() - 1;
        }
    }
    bool ok = false;
    const QString text = QInputDialog::getItem(parent, title, label, labels, current, true, &ok);
    if (!ok)
        return QString();
    const int at = labels.indexOf(text);
    return at >= 0 ? values.at(at) : text;
}

QWidget* CoreInterface::ui(QString filename, QWidget* parent)
{
    qCDebug(lcScriptHost) << "CoreInterface::ui / in";
    QNortavexUiLoader loader;
    const QString base = m_host && m_host->settings() ? m_host->settings()->scriptPluginPath() : QString();
    QFile file(base + QLatin1Char('/') + filename);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcScriptHost) << "CoreInterface::ui / could not load ui file.";
        return nullptr;
    }
    QWidget* widget = loader.load(&file, parent);
    file.close();
    qCDebug(lcScriptHost) << "CoreInterface::ui / file loaded";
    return widget;
}

void CoreInterface::warning(QString source, QString message)
{
    m_host->log(IZandor6::Warning, source, message, QSharedPointer<Nortavex::BaseNode>());
}

void CoreInterface::error(QString source, QString message)
{
    m_host->log(IZandor6::Error, source, message, QSharedPointer<Nortavex::BaseNode>());
}

void CoreInterface::critical(QString source, QString message)
{
    m_host->log(IZandor6::Critical, source, message, QSharedPointer<Nortavex::BaseNode>());
}

void CoreInterface::message(QString source, QString message)
{
    m_host->log(IZandor6::Message, source, message, QSharedPointer<Nortavex::BaseNode>());
}

QString CoreInterface::parseString(QString str)
{
    return m_host->parseString(str);
}

void CoreInterface::console(QString message)
{
    m_host->console(message);
}

Nortavex::ISettings* CoreInterface::settings()
{
    return m_host->settings();
}

QString CoreInterface::generateUUID()
{
    return QUuid::createUuid().toString();
}

QString CoreInterface::getOpenFilename(QWidget* parent, QString caption, QString filters)
{
    return QFileDialog::getOpenFileName(parent, caption, QString(), filters);
}

QString CoreInterface::getSaveFilename(QWidget* parent, QString caption, QString filters)
{
    return QFileDialog::getSaveFileName(parent, caption, QString(), filters);
}

bool CoreInterface::saveToFile(QString filename, QString data)
{
    QFile file(filename);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    // A write or flush that fails is a failure, not a success.
    const QByteArray bytes = data.toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}

QString CoreInterface::loadFromFile(QString filename)
{
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString CoreInterface::resolveAlias(const QString& url) const
{
    static const QHash<QString, QString> paths {
        { QStringLiteral("XP1"), QStringLiteral("/irdb/device_types.php") },
        { QStringLiteral("XP2"), QStringLiteral("/irdb/manufacturers.php") },
        { QStringLiteral("XP3"), QStringLiteral("/irdb/devices.php") },
        { QStringLiteral("XP4"), QStringLiteral("/irdb/st_device.php") },
        { QStringLiteral("XP5"), QStringLiteral("/irdb/submit.php") },
    };
    if (!url.startsWith(QLatin1String("XP")) || !paths.contains(url))
        return url;
    auto* settings = m_host ? qobject_cast<Nortavex::Settings*>(m_host->settings()) : nullptr;
    const QString host = settings ? settings->irCodeDatabaseHost() : QString();
    if (host.isEmpty()) {
        // Nothing is shipped: without the setting the request fails.
        qCDebug(lcScriptHost) << "CoreInterface::resolveAlias / no IR code database host set";
        return QString();
    }
    return QStringLiteral("http://") + host + paths.value(url);
}

bool CoreInterface::httpGet(QString url, QString query, QScriptValue callback)
{
    QUrl target(resolveAlias(url), QUrl::TolerantMode);
    target.setQuery(QUrlQuery(query));
    if (query.isEmpty())
        target.setQuery(QString());
    watch(m_network->get(QNetworkRequest(target)), callback);
    return true;
}

bool CoreInterface::httpPost(QString url, QString query, QString contentType, QScriptValue callback)
{
    QUrl target(resolveAlias(url), QUrl::TolerantMode);
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    const QByteArray body = QUrlQuery(query).toString(QUrl::FullyEncoded).toUtf8();
    watch(m_network->post(request, body), callback);
    return true;
}

void CoreInterface::watch(QNetworkReply* reply, const QScriptValue& callback)
{
    auto held = std::make_shared<QScriptValue>(callback);
    connect(reply, &QNetworkReply::finished, reply, [this, reply, held]() {
        if (!m_engine)
            return;
        const QByteArray body = reply->readAll();
        const bool ok = reply->error() == QNetworkReply::NoError;
        if (held->isFunction())
            held->call(
                QScriptValue(), QScriptValueList { QScriptValue(ok), QScriptValue(QString::fromUtf8(body)) });
        reply->deleteLater();
    });
}
