#pragma once

#include <QObject>

namespace Nortavex
{

class ISettings;

// Applies the proxy part of the settings as the application's proxy, now and after every change.
class ProxyHandler : public QObject
{
    Q_OBJECT
public:
    ProxyHandler(ISettings& settings, QObject* parent);
    ~ProxyHandler() override;

public slots:
    void apply();

private:
    ISettings& m_settings;
};

} // namespace Nortavex
