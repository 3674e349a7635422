#pragma once

#include <QString>

namespace Nortavex
{

// The SMTP account the engine sends mail with. The password is a secret: never logged.
class IEmailSettings
{
public:
    virtual ~IEmailSettings() = default;

    virtual QString host() const = 0;
    virtual void setHost(const QString& host) = 0;
    virtual QString user() const = 0;
    virtual void setUser(const QString& user) = 0;
    virtual QString password() const = 0;
    virtual void setPassword(const QString& password) = 0;
    virtual quint16 port() const = 0;
    // Ports outside 1..65535 are refused.
    virtual void setPort(int port) = 0;
    virtual QString sender() const = 0;
    virtual void setSender(const QString& sender) = 0;
    // The same field as sender().
    QString defaultSender() const { return sender(); }
    virtual QString errorTo() const = 0;
    virtual void setErrorTo(const QString& errorTo) = 0;
    // 0 plain, 1 SSL, 2 TLS; other values are refused.
    virtual int connectionType() const = 0;
    virtual void setConnectionType(int connectionType) = 0;
};

} // namespace Nortavex
