#include "helpnetworkaccessmanager.h"

#include "helpnetworkreply.h"

#include <QtHelp/QHelpEngineCore>

HelpNetworkAccessManager::HelpNetworkAccessManager(QObject* parent, QHelpEngineCore* engine)
    : QNetworkAccessManager(parent)
    , m_engine(engine)
{
}

HelpNetworkAccessManager::~HelpNetworkAccessManager() = default;

QString HelpNetworkAccessManager::mimeType(const QString& url)
{
    if (url.endsWith(QLatin1String(".svg")) || url.endsWith(QLatin1String(".svgz")))
        return QStringLiteral("image/svg+xml");
    if (url.endsWith(QLatin1String(".css")))
        return QStringLiteral("text/css");
    if (url.endsWith(QLatin1String(".js")))
        return QStringLiteral("text/javascript");
    return QStringLiteral("text/html");
}

QNetworkReply* HelpNetworkAccessManager::createRequest(
    Operation operation, const QNetworkRequest& request, QIODevice* outgoingData)
{
    const QString scheme = request.url().scheme();
    if (scheme != QLatin1String("qthelp") && scheme != QLatin1String("about"))
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    const QString url = request.url().toString();
    // An "about" address, or a file the collection lacks, is an empty page.
    const QByteArray data
        = scheme == QLatin1String("qthelp") && m_engine ? m_engine->fileData(request.url()) : QByteArray();
    return new HelpNetworkReply(request, data, mimeType(url));
}
