#pragma once

#include "zandor/izandorplugin6.h"

// The plug-in class of the timer library: one timer device per host.
class BasicTimerPlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "basictimer_metadata.json")
    Q_INTERFACES(IZandorPlugin6)

public:
    explicit BasicTimerPlugin(QObject* parent = nullptr);
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
};
