#pragma once

#include <QNetworkAccessManager>
#include <QObject>

class QNetworkReply;

// Turns a position into city, state and country through a reverse-geocoding web service.
class Geocode : public QObject
{
    Q_OBJECT
public:
    explicit Geocode(QObject* parent = nullptr);
    ~Geocode() override;

    // The service's base address and its access key (sent as "key" when set).
    void setServer(const QString& server, const QString& key = QString());
    // One GET request; the answer arrives as foundReverse (once per street address found) or
    // lookupFailed (once).
    void reverseLookup(double latitude, double longitude);
    // Reads one answer body of the service: foundReverse for each street address with a country,
    // else lookupFailed once.
    void readAnswer(const QByteArray& body);

signals:
    void lookupFailed();
    void foundReverse(QString city, QString state, QString country);

public slots:
    void requestCompleted(QNetworkReply* reply);

private:
    QNetworkAccessManager m_manager;
    QString m_server;
    QString m_key;
};
