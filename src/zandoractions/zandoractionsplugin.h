#pragma once

#include "zandor/izandorplugin6.h"

// The plug-in class of the core actions library: one device per host.
class ZandorActionsPlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "zandoractions_metadata.json")
    Q_INTERFACES(IZandorPlugin6)

public:
    explicit ZandorActionsPlugin(QObject* parent = nullptr);
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
};
