#include "x10driverplugin.h"

#include "x10driverdevice.h"

X10driverPlugin::X10driverPlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> X10driverPlugin::devices(IZandor6* host) const
{
    Q_UNUSED(host)
    return { QSharedPointer<IZandorDevice>(new X10driverDevice) };
}
