#pragma once

#include <QString>
#include <QTemporaryDir>

namespace ZandorTest
{

// A certificate authority and a server certificate for 127.0.0.1 and localhost, made by the openssl
// program in a temporary folder. Clients that should trust the server add caFile().
class TestCertificate
{
public:
    TestCertificate();

    bool isValid() const { return m_valid; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QString certificateFile() const { return m_dir.filePath(QStringLiteral("server.pem")); }
    QString keyFile() const { return m_dir.filePath(QStringLiteral("server.key")); }
    QString error() const { return m_error; }

private:
    bool run(const QStringList& arguments);

    QTemporaryDir m_dir;
    bool m_valid = false;
    QString m_error;
};

} // namespace ZandorTest
