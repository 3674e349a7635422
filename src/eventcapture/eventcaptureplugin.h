#pragma once

#include "zandor/izandorplugin6.h"

// The event-capture plug-in: replays captured window messages and clicks into target windows.
class EventCapturePlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "eventcapture_metadata.json")
    Q_INTERFACES(IZandorPlugin6)

public:
    explicit EventCapturePlugin(QObject* parent = nullptr);
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
};
