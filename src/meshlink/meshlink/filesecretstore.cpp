#include "meshlink/filesecretstore.h"
#include "meshlink/logging.h"

#include "shared/ownerfile.h"
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace Meshlink
{

namespace
{
    bool validName(const QString& name)
    {
        static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
        return pattern.match(name).hasMatch();
    }
} // namespace

FileSecretStore::FileSecretStore(const QString& directory)
    : m_directory(directory)
{
}

QString FileSecretStore::fileName(const QString& name) const
{
    return QDir(m_directory).filePath(name + QStringLiteral(".secret"));
}

bool FileSecretStore::storeSecret(const QString& name, const QByteArray& secret)
{
    if (!validName(name)) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("FileSecretStore::storeSecret / invalid name.");
        return false;
    }
    if (!QDir().mkpath(m_directory)) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("FileSecretStore::storeSecret / cannot create ") << m_directory;
        return false;
    }
    // Owner only before anything secret is in the file.
    if (!Nortavex::OwnerFile::write(fileName(name), secret.toHex())) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("FileSecretStore::storeSecret / cannot write ") << fileName(name);
        return false;
    }
    return true;
}

QByteArray FileSecretStore::loadSecret(const QString& name)
{
    if (!validName(name))
        return QByteArray();
    QFile file(fileName(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QByteArray::fromHex(file.read(4096).trimmed());
}

} // namespace Meshlink
