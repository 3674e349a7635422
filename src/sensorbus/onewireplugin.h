#pragma once

#include "zandor/izandorplugin6.h"

// The plug-in class of the 1-Wire library: one device per host.
class OneWirePlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "sensorbus_metadata.json")
    Q_INTERFACES(IZandorPlugin6)
public:
    explicit OneWirePlugin(QObject* parent = nullptr);
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
};
