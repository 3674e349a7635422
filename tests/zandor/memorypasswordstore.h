#pragma once

#include "passwordstore.h"

// A secret store for tests: keeps the password in memory, or refuses like a session without one.
class MemoryPasswordStore : public PasswordStore
{
public:
    explicit MemoryPasswordStore(bool reachable = true)
        : m_reachable(reachable)
    {
    }
    bool store(const QString& password) override
    {
        if (!m_reachable)
            return false;
        m_password = password;
        m_hasPassword = true;
        return true;
    }
    bool lookup(QString* password) override
    {
        if (!m_reachable || !m_hasPassword)
            return false;
        *password = m_password;
        return true;
    }
    void clear() override
    {
        m_hasPassword = false;
        m_password.clear();
    }

    bool m_reachable;
    bool m_hasPassword = false;
    QString m_password;
};
