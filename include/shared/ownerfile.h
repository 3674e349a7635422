#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

namespace Nortavex
{
namespace OwnerFile
{

    // Replaces the file atomically with `bytes`, readable and writable by the owner only (the
    // mode is set before any byte is written, so no other user ever sees the content).
    inline bool write(const QString& path, const QByteArray& bytes)
    {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (file.write(bytes) != bytes.size()) {
            file.cancelWriting();
            return false;
        }
        if (!file.commit())
            return false;
        return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

} // namespace OwnerFile
} // namespace Nortavex
