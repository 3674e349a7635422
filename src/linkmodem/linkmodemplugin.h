#pragma once

#include "zandor/izandorplugin6.h"

// The Insteon plug-in: one device per host.
class LinkmodemPlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "linkmodem_metadata.json")
    Q_INTERFACES(IZandorPlugin6)

public:
    explicit LinkmodemPlugin(QObject* parent = nullptr);
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
};
