#include "zirplugin.h"

#include "zir1device.h"

ZIRPlugin::ZIRPlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> ZIRPlugin::devices(IZandor6* host) const
{
    return { QSharedPointer<IZandorDevice>(new ZIR1Device(host)) };
}
