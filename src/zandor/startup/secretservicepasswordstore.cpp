// glib's headers use "signals" as a field name: keep Qt's keyword macro out of their way.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "secretservicepasswordstore.h"

#include <QDebug>
#include "zandorlogging.h"

namespace
{
const SecretSchema* connectionSchema()
{
    static const SecretSchema schema = { "com.Nortavex.Zandor6.ConnectionPassword", SECRET_SCHEMA_NONE,
        {
            { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SecretSchemaAttributeType(0) },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return &schema;
}

const char* purpose = "remembered-connection";

void noteError(const char* where, GError* error)
{
    // Only the store's own message: never the password.
    qCDebug(lcFrontEnd).noquote() << QStringLiteral("SecretServicePasswordStore::%1 / %2")
                              .arg(QLatin1String(where),
                                  error ? QString::fromUtf8(error->message)
                                        : QStringLiteral("no secret service"));
    if (error)
        g_error_free(error);
}
} // namespace

std::shared_ptr<PasswordStore> PasswordStore::createDefault()
{
    return std::make_shared<SecretServicePasswordStore>();
}

bool SecretServicePasswordStore::store(const QString& password)
{
    GError* error = nullptr;
    const QByteArray utf8 = password.toUtf8();
    const gboolean ok = secret_password_store_sync(connectionSchema(), SECRET_COLLECTION_DEFAULT,
        "Zandor 6 connection password", utf8.constData(), nullptr, &error, "purpose", purpose, nullptr);
    if (!ok || error) {
        noteError("store", error);
        return false;
    }
    return true;
}

bool SecretServicePasswordStore::lookup(QString* password)
{
    GError* error = nullptr;
    gchar* secret
        = secret_password_lookup_sync(connectionSchema(), nullptr, &error, "purpose", purpose, nullptr);
    if (error) {
        noteError("lookup", error);
        return false;
    }
    if (!secret)
        return false;
    if (password)
        *password = QString::fromUtf8(secret);
    secret_password_free(secret);
    return true;
}

void SecretServicePasswordStore::clear()
{
    GError* error = nullptr;
    secret_password_clear_sync(connectionSchema(), nullptr, &error, "purpose", purpose, nullptr);
    if (error)
        noteError("clear", error);
}
