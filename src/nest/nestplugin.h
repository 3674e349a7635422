#pragma once

#include "zandor/izandorplugin6.h"

// The plug-in class of the Nest library: one device per host.
class NestPlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "nest_metadata.json")
    Q_INTERFACES(IZandorPlugin6)
public:
    explicit NestPlugin(QObject* parent = nullptr);
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
    void* queryInterface(const QString& iid, QObject* parent) override;
};
