#pragma once

#include "zandor/izandorplugin6.h"

// The plug-in class of the X10 COM-driver library: one device per host.
class X10driverPlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "x10driver_metadata.json")
    Q_INTERFACES(IZandorPlugin6)
public:
    explicit X10driverPlugin(QObject* parent = nullptr);
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
};
