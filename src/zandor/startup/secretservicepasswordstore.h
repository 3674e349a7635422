#pragma once

#include "passwordstore.h"

// The password in the Secret Service of the user's desktop session (libsecret).
class SecretServicePasswordStore : public PasswordStore
{
public:
    bool store(const QString& password) override;
    bool lookup(QString* password) override;
    void clear() override;
};
