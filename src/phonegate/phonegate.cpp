#include "phonegate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(phonegateLog, "zandor.phonegate")

namespace
{
const QString kApiVersion = QStringLiteral("/2010-04-01");

// The service reads a raw '+' in a form as a space, so a phone number carries it escaped.
QString escapePlus(QString text)
{
    return text.replace(QLatin1Char('+'), QLatin1String("%2B"));
}

// Free text (a message, words to speak) must reach the service as typed: '%' and '+' escaped, so
// that neither the service nor the query encoder reads them as escapes or spaces.
QString escapeText(QString text)
{
    return escapePlus(text.replace(QLatin1Char('%'), QLatin1String("%25")));
}
} // namespace

Callback::Callback(Phonegate::CallbackFunction function, QObject* parent)
    : QObject(parent)
    , m_function(std::move(function))
{
}

void Callback::call(bool ok, const QString& message)
{
    if (m_function)
        m_function(ok, message);
}

Phonegate::Phonegate()
{
    qRegisterMetaType<Phonegate::CallbackFunction>("Phonegate::CallbackFunction");
    setApiHost(defaultApiHost());
    connect(&m_manager, &QNetworkAccessManager::finished, this, &Phonegate::sendFinished);
}

QString Phonegate::defaultApiHost()
{
    return QStringLiteral("https://api.twilio.com");
}

void Phonegate::setApiHost(const QString& host)
{
    QString root = host;
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    m_apiRoot = root + kApiVersion;
}

void Phonegate::setCallScriptHost(const QString& host)
{
    m_callScriptHost = host;
    while (m_callScriptHost.endsWith(QLatin1Char('/')))
        m_callScriptHost.chop(1);
}

QNetworkRequest Phonegate::request(const QString& resource) const
{
    QNetworkRequest request(
        QUrl(m_apiRoot + QStringLiteral("/Accounts/") + m_sid + resource, QUrl::TolerantMode));
    request.setRawHeader(
        "Authorization", "Basic " + QStringLiteral("%1:%2").arg(m_sid, m_auth).toLatin1().toBase64());
    return request;
}

void Phonegate::post(const QString& resource, const QByteArray& body, Phonegate::CallbackFunction cb)
{
    QNetworkRequest req = request(resource);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = m_manager.post(req, body);
    new Callback(std::move(cb), reply);
}

void Phonegate::sendSMS(QString toNumber, QString fromNumber, QString body, Phonegate::CallbackFunction cb)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("From"), escapePlus(fromNumber));
    form.addQueryItem(QStringLiteral("To"), escapePlus(toNumber));
    form.addQueryItem(QStringLiteral("Body"), escapeText(body));
    post(QStringLiteral("/Messages.json"), form.toString().toUtf8(), std::move(cb));
}

void Phonegate::callNumber(QString toNumber, QString fromNumber, QString say, Phonegate::CallbackFunction cb)
{
    QUrlQuery words;
    words.addQueryItem(QStringLiteral("words"), escapeText(say));
    const QString script
        = m_callScriptHost + QStringLiteral("/phonegate-call-out.php?") + words.toString(QUrl::FullyEncoded);
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("From"), escapePlus(fromNumber));
    form.addQueryItem(QStringLiteral("To"), escapePlus(toNumber));
    form.addQueryItem(QStringLiteral("Url"), QString::fromLatin1(QUrl::toPercentEncoding(script)));
    post(QStringLiteral("/Calls.json"), form.toString().toUtf8(), std::move(cb));
}

void Phonegate::requestPhoneNumbers()
{
    if (m_sid.isEmpty() || m_auth.isEmpty())
        return;
    m_manager.get(request(QStringLiteral("/IncomingPhoneNumbers.json")));
}

bool Phonegate::judgeReply(bool failed, const QString& errorString, const QByteArray& body, QString* reason)
{
    if (failed) {
        *reason = errorString;
        if (!body.isEmpty()) {
            const QJsonObject error = QJsonDocument::fromJson(body).object();
            if (error.contains(QStringLiteral("message"))) {
                const QJsonValue code = error.value(QStringLiteral("code"));
                *reason = error.value(QStringLiteral("message")).toString() + QLatin1Char(' ')
                    + QString::number(code.isDouble() ? code.toInt() : 0);
            }
        }
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *reason = QStringLiteral("Could not parse response data.");
        return false;
    }
    // A reply without a status counts as one with an unknown status: the caller gets one report.
    const QString status = document.toVariant().toMap().value(QStringLiteral("status")).toString();
    static const QStringList accepted { QStringLiteral("queued"), QStringLiteral("completed"),
        QStringLiteral("ringing"), QStringLiteral("in-progress") };
    if (accepted.contains(status)) {
        reason->clear();
        return true;
    }
    *reason = QStringLiteral("Status Response was: ") + status;
    return false;
}

void Phonegate::sendFinished(QNetworkReply* reply)
{
    Callback* callback = reply->findChild<Callback*>();
    if (!callback) {
        sendGetPhoneNumbersFinished(reply);
        return;
    }
    QString reason;
    const bool ok = judgeReply(
        reply->error() != QNetworkReply::NoError, reply->errorString(), reply->readAll(), &reason);
    callback->call(ok, reason);
    reply->deleteLater();
}

bool Phonegate::readPhoneNumbers(const QByteArray& body, QStringList* numbers, QString* warning)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qCDebug(phonegateLog) << "Phonegate::sendGetPhoneNumbersFinished / parse failed.";
        *warning = QStringLiteral("Could not parse data.");
        return false;
    }
    const QVariantMap map = document.toVariant().toMap();
    if (!map.contains(QStringLiteral("incoming_phone_numbers"))) {
        qCDebug(phonegateLog)
            << "Phonegate::sendGetPhoneNumbersFinished / response did not contain phone numbers";
        *warning = QStringLiteral("No phone numbers");
        return false;
    }
    numbers->clear();
    const QVariantList list = map.value(QStringLiteral("incoming_phone_numbers")).toList();
    for (const QVariant& element : list) {
        const QVariantMap entry = element.toMap();
        if (entry.contains(QStringLiteral("phone_number")))
            numbers->append(entry.value(QStringLiteral("phone_number")).toString());
    }
    return true;
}

void Phonegate::sendGetPhoneNumbersFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(phonegateLog).noquote() << "Phonegate::sendGetPhoneNumbersFinished " + reply->errorString();
        emit status(1, QStringLiteral("Incorrect Sid and/or Auth token"));
        return;
    }
    QStringList numbers;
    QString warning;
    if (!readPhoneNumbers(reply->readAll(), &numbers, &warning)) {
        emit status(1, warning);
        return;
    }
    m_phoneNumbers = numbers;
    emit phoneNumersChanged();
}

void Phonegate::loadSettings(const QByteArray& blob)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(blob, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return;
    const QVariantMap map = document.toVariant().toMap();
    if (map.contains(QStringLiteral("sid")))
        m_sid = map.value(QStringLiteral("sid")).toString();
    if (map.contains(QStringLiteral("auth")))
        m_auth = map.value(QStringLiteral("auth")).toString();
}

QByteArray Phonegate::saveSettings() const
{
    QVariantMap map;
    map.insert(QStringLiteral("sid"), m_sid);
    map.insert(QStringLiteral("auth"), m_auth);
    return QJsonDocument::fromVariant(map).toJson(QJsonDocument::Indented);
}
