#include "helpnetworkreply.h"

#include <QTimer>

#include <cstring>

HelpNetworkReply::HelpNetworkReply(
    const QNetworkRequest& request, const QByteArray& fileData, const QString& mimeType)
    : m_data(fileData)
    , m_origLen(fileData.size())
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    // Unbuffered, so that finished follows the reader's last byte, not a read-ahead.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setHeader(QNetworkRequest::ContentTypeHeader, mimeType);
    setHeader(QNetworkRequest::ContentLengthHeader, QByteArray::number(m_origLen));
    QTimer::singleShot(0, this, &QNetworkReply::metaDataChanged);
    QTimer::singleShot(0, this, &QNetworkReply::readyRead);
}

HelpNetworkReply::~HelpNetworkReply() = default;

void HelpNetworkReply::abort() { }

qint64 HelpNetworkReply::bytesAvailable() const
{
    return m_data.size() + QNetworkReply::bytesAvailable();
}

qint64 HelpNetworkReply::readData(char* buffer, qint64 maxLength)
{
    const qint64 length = qMin(qint64(m_data.size()), maxLength);
    if (length > 0) {
        std::memcpy(buffer, m_data.constData(), size_t(length));
        m_data.remove(0, int(length));
    }
    if (m_data.isEmpty() && !isFinished()) {
        setFinished(true);
        QTimer::singleShot(0, this, &QNetworkReply::finished);
    }
    return length;
}
