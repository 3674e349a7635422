#pragma once

#include <QString>

namespace Nortavex
{

// The proxy the application's network traffic goes through. The password is a secret.
class IProxySettings
{
public:
    virtual ~IProxySettings() = default;

    virtual QString host() const = 0;
    virtual void setHost(const QString& host) = 0;
    virtual QString user() const = 0;
    virtual void setUser(const QString& user) = 0;
    virtual QString password() const = 0;
    virtual void setPassword(const QString& password) = 0;
    virtual quint16 port() const = 0;
    // Ports outside 1..65535 are refused.
    virtual void setPort(int port) = 0;
    // 0 none, 1 SOCKS5, 2 HTTP, 3 the system's; other values are refused.
    virtual int type() const = 0;
    virtual void setType(int type) = 0;
};

} // namespace Nortavex
