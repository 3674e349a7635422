#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

    // What writeDataFile() puts between a file's name and the six characters mkostemp() draws
    // for the file it writes first: a name nobody gives a copy of their own, and none of the
    // names a damaged file is kept under.
    constexpr const char* temporaryInfix = ".saving.";

    // Like write(), for the engine's own data files: whatever stands at `path` (a symbolic
    // link, a FIFO) is replaced by the new file, never followed. A fresh owner-only file is
    // written beside it and renamed over the name, so a link's target and its mode stay as
    // they were.
    inline bool writeDataFile(const QString& path, const QByteArray& bytes)
    {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        QByteArray name = QFile::encodeName(path) + temporaryInfix + "XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        // mkostemp honours the umask; this file holds secrets: exactly owner read and write.
        bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
        const char* data = bytes.constData();
        qint64 left = bytes.size();
        while (ok && left > 0) {
            const ssize_t n = ::write(fd, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            data += n;
            left -= n;
        }
        ok = ok && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        // rename() replaces the directory entry itself: a link there is never followed.
        ok = ok && ::rename(name.constData(), QFile::encodeName(path).constData()) == 0;
        if (!ok)
            ::unlink(name.constData());
        return ok;
    }

    // Removes what a writeDataFile() cut short (a crash, a kill) left in `dir` beside the files
    // whose names `isOurs` accepts: whole copies of the store, secrets included, one more after
    // each crash. Only entries exactly of that shape go: a name, the infix and six characters of
    // mkostemp()'s alphabet, a regular file of this user with no other link to it and no access
    // for anyone else, as mkostemp() makes them. A symbolic link, a folder or a file of another
    // shape stays, and no link is followed. The caller must be the only writer of those files
    // (a save in progress elsewhere would lose its file). The names removed.
    template <typename Accept> inline QStringList removeStaleTemporaries(const QString& dir, Accept isOurs)
    {
        QStringList removed;
        const QString infix = QLatin1String(temporaryInfix);
        const QStringList names = QDir(dir).entryList(
            QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QString& name : names) {
            const int at = name.lastIndexOf(infix);
            if (at <= 0 || name.size() != at + infix.size() + 6 || !isOurs(name.left(at)))
                continue;
            bool drawn = true;
            for (const QChar c : name.mid(at + infix.size())) {
                const ushort u = c.unicode();
                drawn = drawn && ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'));
            }
            if (!drawn)
                continue;
            const QByteArray entry = QFile::encodeName(QDir(dir).filePath(name));
            struct stat info {
            };
            if (::lstat(entry.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
                || info.st_nlink != 1
                || (info.st_mode & (S_IRWXG | S_IRWXO | S_ISUID | S_ISGID | S_ISVTX)) != 0)
                continue;
            // unlink() never follows a link: were the entry replaced meanwhile, only the entry goes.
            if (::unlink(entry.constData()) == 0)
                removed.append(name);
        }
        return removed;
    }

    enum class ReadStatus {
        Read,
        Missing,
        // A symbolic link, FIFO or device in the file's place (a folder is Failed: it cannot be
        // read, and is never written over or set aside).
        NotRegular,
        TooLarge,
        Failed
    };

    // Opens a file for reading only when it is a regular file of at most maxSize bytes; a link
    // is followed only when asked. The open never waits: a FIFO in the file's place would block
    // until someone writes. The descriptor, or -1 with the reason in status.
    inline int openRegularFile(
        const QString& path, bool followLink, qint64 maxSize, ReadStatus* status, qint64* size = nullptr)
    {
        const int fd = ::open(QFile::encodeName(path).constData(),
            O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
        if (fd < 0) {
            *status = errno == ENOENT ? ReadStatus::Missing
                : errno == ELOOP      ? ReadStatus::NotRegular
                                      : ReadStatus::Failed;
            return -1;
        }
        struct stat info {
        };
        *status = ReadStatus::Read;
        if (::fstat(fd, &info) != 0)
            *status = ReadStatus::Failed;
        else if (S_ISDIR(info.st_mode))
            *status = ReadStatus::Failed; // unreadable as a file, and nothing to set aside
        else if (!S_ISREG(info.st_mode))
            *status = ReadStatus::NotRegular;
        else if (info.st_size > maxSize)
            *status = ReadStatus::TooLarge;
        if (*status != ReadStatus::Read) {
            ::close(fd);
            return -1;
        }
        if (size)
            *size = info.st_size;
        return fd;
    }

    // Reads an engine data file whole, without following a link and only when it is a regular
    // file.
    inline ReadStatus readDataFile(const QString& path, qint64 maxSize, QByteArray* bytes)
    {
        bytes->clear();
        ReadStatus status = ReadStatus::Read;
        qint64 size = 0;
        const int fd = openRegularFile(path, false, maxSize, &status, &size);
        if (fd >= 0) {
            bytes->resize(int(size));
            qint64 done = 0;
            while (done < bytes->size()) {
                const ssize_t n = ::read(fd, bytes->data() + done, size_t(bytes->size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += n;
            }
            // A file that shrank while it was read is read as far as it went.
            if (done < bytes->size())
                bytes->truncate(int(done));
            ::close(fd);
        }
        return status;
    }

    // Moves a damaged data file (or whatever stands in its place: a link itself, never its
    // target) to path + suffix, or path + suffix + ".2", ".3", … so that an earlier kept copy,
    // which may be the only copy of something, is never replaced. The name kept, or an empty
    // text when nothing could be moved.
    inline QString keepAside(const QString& path, const QString& suffix)
    {
        auto taken = [](const QString& name) {
            struct stat info {
            };
            return ::lstat(QFile::encodeName(name).constData(), &info) == 0;
        };
        const QByteArray from = QFile::encodeName(path);
        QString aside = path + suffix;
        for (int n = 2;; ++n) {
            if (!taken(aside)) {
                const QByteArray to = QFile::encodeName(aside);
                // Never over a copy made meanwhile; plain rename where the file system lacks that.
                int done
                    = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
                if (done != 0 && errno == EINVAL)
                    done = ::rename(from.constData(), to.constData());
                if (done == 0)
                    break;
                if (errno != EEXIST)
                    return QString();
            }
            aside = path + suffix + QStringLiteral(".%1").arg(n);
        }
        return aside;
    }

} // namespace OwnerFile
} // namespace Nortavex
