#pragma once

#include "zandor/izandorplugin6.h"

// The plug-in class of the user-defined IR remotes: one device per host.
class IRRemotesPlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "irremotes_metadata.json")
    Q_INTERFACES(IZandorPlugin6)

public:
    explicit IRRemotesPlugin(QObject* parent = nullptr);
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
};
