#pragma once

#include "zandor/izandorplugin6.h"

// The plug-in class of the telephony library: one device per host.
class PhonegatePlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "phonegate_metadata.json")
    Q_INTERFACES(IZandorPlugin6)
public:
    explicit PhonegatePlugin(QObject* parent = nullptr);
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
    void* queryInterface(const QString& iid, QObject* parent) override;
};
