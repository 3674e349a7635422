#pragma once

#include "meshlink/isecretstore.h"

namespace Meshlink
{

// One file per secret in a directory, readable and writable by the owner only (0600),
// written through QSaveFile so a crash never leaves half a key.
class FileSecretStore : public ISecretStore
{
public:
    explicit FileSecretStore(const QString& directory);

    bool storeSecret(const QString& name, const QByteArray& secret) override;
    QByteArray loadSecret(const QString& name) override;

    QString fileName(const QString& name) const;

private:
    QString m_directory;
};

} // namespace Meshlink
