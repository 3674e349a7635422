#pragma once

#include "zandor/izandorplugin6.h"

namespace ZandorTestPlugin
{

// The plug-in class of the test library: one device per host.
class TestPlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "zandortestplugin_metadata.json")
    Q_INTERFACES(IZandorPlugin6)
public:
    explicit TestPlugin(QObject* parent = nullptr);

    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
};

} // namespace ZandorTestPlugin
