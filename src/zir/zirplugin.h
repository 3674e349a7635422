#pragma once

#include "zandor/izandorplugin6.h"

// The plug-in class of the ZIR transceivers: one device per host.
class ZIRPlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "ZIR_metadata.json")
    Q_INTERFACES(IZandorPlugin6)

public:
    explicit ZIRPlugin(QObject* parent = nullptr);
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
};
