#include "shared/proxyhandler.h"

#include "shared/settings.h"

#include "enginelogging.h"
#include <QDebug>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

namespace Nortavex
{

ProxyHandler::ProxyHandler(ISettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    connect(&m_settings, &ISettings::changed, this, &ProxyHandler::apply);
    apply();
}

ProxyHandler::~ProxyHandler() = default;

void ProxyHandler::apply()
{
    auto settings = qobject_cast<Settings*>(&m_settings);
    if (!settings) {
        qCDebug(lcEngine) << "ProxyHandler::apply / settings without a proxy part";
        return;
    }
    IProxySettings& proxy = settings->proxySettings();
    const int type = proxy.type();
    QNetworkProxyFactory::setUseSystemConfiguration(type == 3);
    if (type == 3)
        return;
    if (type == 1 || type == 2) {
        QNetworkProxy applicationProxy(type == 1 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
            proxy.host(), proxy.port(), proxy.user(), proxy.password());
        QNetworkProxy::setApplicationProxy(applicationProxy);
    } else {
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
}

} // namespace Nortavex
