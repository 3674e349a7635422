#pragma once

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <functional>

class QNetworkReply;

Q_DECLARE_LOGGING_CATEGORY(phonegateLog)

// The telephony plug-in's client of the Twilio REST API: SMS messages, spoken calls and the account's
// incoming phone numbers. Every SMS or call reports its outcome once to the completion function its
// caller gave. All network work runs on the event loop of the thread that owns the client.
class Phonegate : public QObject
{
    Q_OBJECT
public:
    typedef std::function<void(bool ok, const QString& message)> CallbackFunction;

    Phonegate();

    // "https://host[:port]" of the service and of the call-script page (installation values).
    Q_INVOKABLE void setApiHost(const QString& host);
    Q_INVOKABLE void setCallScriptHost(const QString& host);
    QString apiRoot() const { return m_apiRoot; }
    // The service's home page, linked from the settings page (an installation value).
    QString homePage() const { return m_homePage; }
    void setHomePage(const QString& page) { m_homePage = page; }

    QString sid() const { return m_sid; }
    QString auth() const { return m_auth; }
    void setSid(const QString& sid) { m_sid = sid; }
    void setAuth(const QString& auth) { m_auth = auth; }
    QStringList phoneNumbers() const { return m_phoneNumbers; }
    void setPhoneNumbers(const QStringList& numbers) { m_phoneNumbers = numbers; }

    void loadSettings(const QByteArray& blob);
    QByteArray saveSettings() const;
    void requestPhoneNumbers();

    // The installation default of the API host.
    static QString defaultApiHost();

    // The outcome of an SMS or call reply: ok, or the reason text.
    static bool judgeReply(bool failed, const QString& errorString, const QByteArray& body, QString* reason);
    // The numbers of a phone-number reply; false with the warning text when there are none to take.
    static bool readPhoneNumbers(const QByteArray& body, QStringList* numbers, QString* warning);

signals:
    void phoneNumersChanged();
    void status(int level, QString message);

public slots:
    void sendSMS(QString toNumber, QString fromNumber, QString body, Phonegate::CallbackFunction cb);
    void callNumber(QString toNumber, QString fromNumber, QString say, Phonegate::CallbackFunction cb);
    void sendFinished(QNetworkReply* reply);
    void sendGetPhoneNumbersFinished(QNetworkReply* reply);

private:
    QNetworkRequest request(const QString& resource) const;
    void post(const QString& resource, const QByteArray& body, Phonegate::CallbackFunction cb);

    QString m_sid;
    QString m_auth;
    QString m_apiRoot;
    QString m_callScriptHost;
    QString m_homePage;
    QNetworkAccessManager m_manager;
    QStringList m_phoneNumbers;
};

Q_DECLARE_METATYPE(Phonegate::CallbackFunction)

// The completion of one SMS or call, a child of its network reply so that it lives exactly as long.
class Callback : public QObject
{
    Q_OBJECT
public:
    Callback(Phonegate::CallbackFunction function, QObject* parent);
    void call(bool ok, const QString& message);

private:
    Phonegate::CallbackFunction m_function;
};
