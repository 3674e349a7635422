#pragma once

#include <QObject>
#include <QString>

namespace Nortavex
{

// The engine's built-in web server.
class IWebServerSettings : public QObject
{
    Q_OBJECT
public:
    explicit IWebServerSettings(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~IWebServerSettings() override = default;

    virtual bool runPlain() const = 0;
    virtual void setRunPlain(bool run) = 0;
    virtual int httpPort() const = 0;
    // Ports outside 1..65535 are refused.
    virtual void setHttpPort(int port) = 0;
    virtual QString rootPath() const = 0;
    virtual void setRootPath(const QString& path) = 0;
    virtual int securePort() const = 0;
    virtual void setSecurePort(int port) = 0;
    virtual bool runSecure() const = 0;
    virtual void setRunSecure(bool run) = 0;

signals:
    void changed();
};

} // namespace Nortavex
