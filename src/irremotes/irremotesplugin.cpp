#include "irremotesplugin.h"

#include "irremotesplugindevice.h"

IRRemotesPlugin::IRRemotesPlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> IRRemotesPlugin::devices(IZandor6* host) const
{
    Q_UNUSED(host)
    return { QSharedPointer<IZandorDevice>(new IRRemotesPluginDevice) };
}
