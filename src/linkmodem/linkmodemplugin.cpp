#include "linkmodemplugin.h"

#include "linkmodemplugindevice.h"

LinkmodemPlugin::LinkmodemPlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> LinkmodemPlugin::devices(IZandor6* host) const
{
    Q_UNUSED(host)
    return { QSharedPointer<IZandorDevice>(new LinkmodemPluginDevice) };
}
