#include "testcertificate.h"

#include <QFile>
#include <QProcess>

namespace ZandorTest
{

TestCertificate::TestCertificate()
{
    if (!m_dir.isValid())
        return;
    QFile extensions(m_dir.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        return;
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                     "basicConstraints=CA:FALSE\n"
                     "keyUsage=digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage=serverAuth\n");
    extensions.close();
    const QString dir = m_dir.path() + QLatin1Char('/');
    m_valid = run({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                  "/CN=Zandor Test CA", "-keyout", dir + "ca.key", "-out", dir + "ca.pem" })
        && run({ "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
            dir + "server.key", "-out", dir + "server.csr" })
        && run({ "x509", "-req", "-in", dir + "server.csr", "-CA", dir + "ca.pem", "-CAkey", dir + "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", dir + "server.ext", "-out", dir + "server.pem" });
}

bool TestCertificate::run(const QStringList& arguments)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        m_error = QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace ZandorTest
