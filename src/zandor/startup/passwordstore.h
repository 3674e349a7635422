#pragma once

#include <QString>
#include <memory>

// Keeps the remembered connection password protected for this user. The settings file only
// records that a protected copy exists; the password itself never lands there in clear.
class PasswordStore
{
public:
    virtual ~PasswordStore() = default;
    // False when the password could not be protected (it is then not remembered).
    virtual bool store(const QString& password) = 0;
    // False when there is no stored password or the store cannot be reached.
    virtual bool lookup(QString* password) = 0;
    virtual void clear() = 0;

    // The user's Secret Service.
    static std::shared_ptr<PasswordStore> createDefault();
};
