#include "systemactions.h"

#include "osactiondevice.h"

SystemActions::SystemActions(QObject* parent)
    : IZandorPlugin6(parent)
{
}

SystemActions::~SystemActions() = default;

QList<QSharedPointer<IZandorDevice>> SystemActions::devices(IZandor6* host) const
{
    // The host arrives later through init(); every call makes a fresh device.
    Q_UNUSED(host)
    return { QSharedPointer<IZandorDevice>(new OsActionDevice) };
}
