#pragma once

#include <QByteArray>
#include <QString>

namespace Meshlink
{

// Where secrets (the S0 network key) are kept, out of the node store. One small interface so
// that another backend (a desktop secret service) can take the file's place.
class ISecretStore
{
public:
    virtual ~ISecretStore() = default;
    virtual bool storeSecret(const QString& name, const QByteArray& secret) = 0;
    // Empty when there is no such secret or it cannot be read.
    virtual QByteArray loadSecret(const QString& name) = 0;
};

} // namespace Meshlink
