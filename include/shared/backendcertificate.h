#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace Nortavex
{

// The back end's TLS identity: an RSA key and a self-signed certificate kept in a directory
// of their own (mode 0700, files 0600) in the data directory, made on first use.
class BackendCertificate
{
public:
    static QString keyFileName() { return QStringLiteral("backend.key"); }
    static QString certificateFileName() { return QStringLiteral("backend.crt"); }

    // Loads the pair from directory, making it first when missing. False (and error set) when
    // neither works; a damaged pair is never replaced silently.
    static bool ensure(const QString& directory, const QString& commonName, QSslCertificate* certificate,
        QSslKey* key, QString* error);

private:
    static bool generate(const QString& directory, const QString& commonName, QString* error);
};

} // namespace Nortavex
