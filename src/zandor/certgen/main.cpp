// Makes the key and self-signed certificate of the back end's secure web server:
// <data>/certificates/webserver.key and webserver.crt, for the host name users will type.
// Exit codes: 0 made, 1 failed, 2 an empty or malformed host name.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

namespace
{
const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

bool validHost(const QString& host, bool* isAddress)
{
    *isAddress = !QHostAddress(host).isNull();
    if (*isAddress)
        return true;
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,62}))*$"));
    return host.size() <= 253 && name.match(host).hasMatch();
}

int fail(const QString& message)
{
    QTextStream(stderr) << "certgen: " << message << '\n';
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 2) {
        QTextStream(stderr) << "usage: certgen <data path> <host name>\n";
        return 2;
    }
    const QString host = arguments.at(1).trimmed();
    bool isAddress = false;
    if (host.isEmpty() || !validHost(host, &isAddress)) {
        QTextStream(stderr) << "certgen: not a host name: " << arguments.at(1) << '\n';
        return 2;
    }
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return fail(QStringLiteral("the openssl program is not installed"));
    const QDir data(arguments.at(0));
    if (!data.exists())
        return fail(QStringLiteral("no data folder ") + arguments.at(0));
    const QString folder = data.filePath(QStringLiteral("certificates"));
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, ownerOnly | QFile::ExeOwner))
        return fail(QStringLiteral("cannot make ") + folder);
    const QDir dir(folder);
    const QString keyTemp = dir.filePath(QStringLiteral("webserver.key.new"));
    const QString certTemp = dir.filePath(QStringLiteral("webserver.crt.new"));
    QFile::remove(keyTemp);
    QFile::remove(certTemp);
    const QString altName = (isAddress ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + host;
    // Arguments as a list, no shell: the host name cannot become a command.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(openssl,
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-sha256"),
            QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
            QStringLiteral("/CN=") + host, QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=") + altName, QStringLiteral("-keyout"), keyTemp,
            QStringLiteral("-out"), certTemp });
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
        QFile::remove(keyTemp);
        QFile::remove(certTemp);
        return fail(QStringLiteral("openssl failed: ") + output);
    }
    if (!QFile::setPermissions(keyTemp, ownerOnly) || !QFile::setPermissions(certTemp, ownerOnly))
        return fail(QStringLiteral("cannot protect the new files"));
    const QString key = dir.filePath(QStringLiteral("webserver.key"));
    const QString certificate = dir.filePath(QStringLiteral("webserver.crt"));
    QFile::remove(key);
    QFile::remove(certificate);
    if (!QFile::rename(keyTemp, key) || !QFile::rename(certTemp, certificate)) {
        QFile::remove(keyTemp);
        QFile::remove(certTemp);
        return fail(QStringLiteral("cannot store the new files"));
    }
    return 0;
}
