#include "zandoractionsplugin.h"

#include "zandoractionsdevice.h"

ZandorActionsPlugin::ZandorActionsPlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> ZandorActionsPlugin::devices(IZandor6* host) const
{
    // The host arrives later through init(); every call makes a fresh device.
    Q_UNUSED(host)
    return { QSharedPointer<IZandorDevice>(new ZandorActionsDevice) };
}
