#include "onewireplugin.h"

#include "onewireplugindevice.h"

OneWirePlugin::OneWirePlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> OneWirePlugin::devices(IZandor6* host) const
{
    Q_UNUSED(host)
    return { QSharedPointer<IZandorDevice>(new OneWirePluginDevice) };
}
