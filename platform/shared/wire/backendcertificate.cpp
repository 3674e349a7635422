#include "shared/backendcertificate.h"

#include "enginelogging.h"
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace Nortavex
{

namespace
{
    constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    constexpr QFileDevice::Permissions PrivateDirectory
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

    QByteArray readFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.read(1024 * 1024);
    }
} // namespace

bool BackendCertificate::ensure(const QString& directory, const QString& commonName,
    QSslCertificate* certificate, QSslKey* key, QString* error)
{
    QDir dir(directory);
    if (!dir.exists() && !QDir().mkpath(directory)) {
        *error = QStringLiteral("cannot create the certificate directory");
        return false;
    }
    // The key is written by another program before its own mode can be set: the directory
    // keeps everyone else out meanwhile.
    QFile::setPermissions(directory, PrivateDirectory);
    const QString keyPath = dir.filePath(keyFileName());
    const QString certificatePath = dir.filePath(certificateFileName());
    const bool haveKey = QFile::exists(keyPath);
    const bool haveCertificate = QFile::exists(certificatePath);
    if (haveKey != haveCertificate) {
        *error = QStringLiteral("only one of the key and the certificate exists");
        return false;
    }
    if (!haveKey && !generate(directory, commonName, error))
        return false;
    QFile::setPermissions(keyPath, OwnerOnly);
    QFile::setPermissions(certificatePath, OwnerOnly);
    *key = QSslKey(readFile(keyPath), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    const QList<QSslCertificate> certificates
        = QSslCertificate::fromData(readFile(certificatePath), QSsl::Pem);
    if (key->isNull() || certificates.isEmpty() || certificates.first().isNull()) {
        *error = QStringLiteral("the stored key or certificate is unreadable");
        return false;
    }
    *certificate = certificates.first();
    return true;
}

bool BackendCertificate::generate(const QString& directory, const QString& commonName, QString* error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty()) {
        *error = QStringLiteral("the openssl program is not installed");
        return false;
    }
    const QDir dir(directory);
    const QString keyTemp = dir.filePath(keyFileName() + QStringLiteral(".new"));
    const QString certificateTemp = dir.filePath(certificateFileName() + QStringLiteral(".new"));
    QFile::remove(keyTemp);
    QFile::remove(certificateTemp);
    // Arguments go to the program as a list, no shell: the common name cannot become a command.
    QString subjectName = commonName;
    subjectName.remove(QLatin1Char('/'));
    QProcess process;
    process.setProgram(program);
    process.setArguments({ QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-sha256"),
        QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
        QStringLiteral("/CN=") + subjectName, QStringLiteral("-keyout"), keyTemp, QStringLiteral("-out"),
        certificateTemp });
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QStringLiteral("the key could not be made: ")
            + QString::fromLocal8Bit(process.readAll()).trimmed();
        process.kill();
        process.waitForFinished(1000);
        QFile::remove(keyTemp);
        QFile::remove(certificateTemp);
        return false;
    }
    QFile::setPermissions(keyTemp, OwnerOnly);
    QFile::setPermissions(certificateTemp, OwnerOnly);
    // The certificate goes in last: a pair is complete once both final names exist.
    if (!QFile::rename(keyTemp, dir.filePath(keyFileName()))
        || !QFile::rename(certificateTemp, dir.filePath(certificateFileName()))) {
        *error = QStringLiteral("the new key could not be stored");
        QFile::remove(dir.filePath(keyFileName()));
        QFile::remove(keyTemp);
        QFile::remove(certificateTemp);
        return false;
    }
    qCDebug(lcEngine) << "BackendCertificate::generate / made a new key and certificate";
    return true;
}

} // namespace Nortavex
