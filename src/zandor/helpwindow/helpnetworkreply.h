#pragma once

#include <QNetworkReply>

// A finished in-memory answer: the whole content is known at construction and read from the
// front; metaDataChanged, readyRead and, after the last byte was read, finished are posted.
class HelpNetworkReply : public QNetworkReply
{
    Q_OBJECT
public:
    HelpNetworkReply(const QNetworkRequest& request, const QByteArray& fileData, const QString& mimeType);
    ~HelpNetworkReply() override;

    qint64 bytesAvailable() const override;
    void abort() override;

protected:
    qint64 readData(char* buffer, qint64 maxLength) override;

private:
    QByteArray m_data;
    const qint64 m_origLen;
};
