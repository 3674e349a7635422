#include "meshlinkplugin.h"

#include "meshlinkplugindevice.h"

MeshlinkPlugin::MeshlinkPlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> MeshlinkPlugin::devices(IZandor6* host) const
{
    Q_UNUSED(host)
    return { QSharedPointer<IZandorDevice>(new MeshlinkPluginDevice) };
}
