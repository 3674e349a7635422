#include "basictimerplugin.h"

#include "basictimer.h"

BasicTimerPlugin::BasicTimerPlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> BasicTimerPlugin::devices(IZandor6* host) const
{
    // The host arrives later through init(); every call makes a fresh device.
    Q_UNUSED(host)
    return { QSharedPointer<IZandorDevice>(new BasicTimer) };
}
