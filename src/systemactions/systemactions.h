#pragma once

#include "zandor/izandorplugin6.h"

// The system-actions plug-in: monitor, power, sounds, programs, media and audio devices.
class SystemActions : public IZandorPlugin6
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZANDOR_PLUGIN_IID FILE "systemactions_metadata.json")
    Q_INTERFACES(IZandorPlugin6)

public:
    explicit SystemActions(QObject* parent = nullptr);
    ~SystemActions() override;
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const override;
};
