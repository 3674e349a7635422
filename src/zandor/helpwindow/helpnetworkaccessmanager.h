#pragma once

#include <QNetworkAccessManager>

class QHelpEngineCore;

// Answers every "qthelp" and "about" request of the help window from the help collection, so
// that help pages never touch the network; other schemes go to the ordinary network access.
class HelpNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    HelpNetworkAccessManager(QObject* parent, QHelpEngineCore* engine);
    ~HelpNetworkAccessManager() override;

    // The content type of a help file, by its ending (case-sensitive).
    static QString mimeType(const QString& url);

protected:
    QNetworkReply* createRequest(
        Operation operation, const QNetworkRequest& request, QIODevice* outgoingData = nullptr) override;

private:
    QHelpEngineCore* m_engine;
};
