#include "nestplugin.h"

#include "nestplugindevice.h"
#include "zandor/izandor6.h"

NestPlugin::NestPlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> NestPlugin::devices(IZandor6* host) const
{
    return { QSharedPointer<IZandorDevice>(new NestPluginDevice(host && host->isBackEnd())) };
}

void* NestPlugin::queryInterface(const QString& iid, QObject* parent)
{
    Q_UNUSED(parent)
    if (iid == QLatin1String(IZandorPlugin6_iid))
        return static_cast<IZandorPlugin6*>(this);
    return nullptr;
}
