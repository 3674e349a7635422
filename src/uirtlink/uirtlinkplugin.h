#pragma once

#include "zandor/izandorplugin6.h"

// The plug-in class of the USB-UIRT: one device per host.
class UirtlinkPlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "uirtlink_metadata.json")
    Q_INTERFACES(IZandorPlugin6)

public:
    explicit UirtlinkPlugin(QObject* parent = nullptr);
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
};
