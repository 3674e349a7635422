#pragma once

#include "zandor/izandorplugin6.h"

// The plug-in object of the Z-Wave library: one device (702) per host.
class MeshlinkPlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "meshlink_metadata.json")
    Q_INTERFACES(IZandorPlugin6)
public:
    explicit MeshlinkPlugin(QObject* parent = nullptr);
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
};
