#include "x10serialplugin.h"

#include "x10serialplugindevice.h"

X10serialPlugin::X10serialPlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> X10serialPlugin::devices(IZandor6* host) const
{
    Q_UNUSED(host)
    return { QSharedPointer<IZandorDevice>(new X10serialPluginDevice) };
}

void* X10serialPlugin::queryInterface(const QString& iid, QObject* parent)
{
    Q_UNUSED(parent)
    if (iid == QLatin1String("X10serialPlugin"))
        return this;
    if (iid == QLatin1String(IZandorPlugin6_iid))
        return static_cast<IZandorPlugin6*>(this);
    return nullptr;
}
