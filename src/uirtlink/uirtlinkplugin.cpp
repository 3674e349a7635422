#include "uirtlinkplugin.h"

#include "uirtlinkdevice.h"

UirtlinkPlugin::UirtlinkPlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> UirtlinkPlugin::devices(IZandor6* host) const
{
    return { QSharedPointer<IZandorDevice>(new UirtlinkDevice(host)) };
}
