#include "phonegateplugin.h"

#include "phonegatedevice.h"

PhonegatePlugin::PhonegatePlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> PhonegatePlugin::devices(IZandor6* host) const
{
    Q_UNUSED(host)
    return { QSharedPointer<IZandorDevice>(new PhonegateDevice) };
}

void* PhonegatePlugin::queryInterface(const QString& iid, QObject* parent)
{
    Q_UNUSED(parent)
    if (iid == QLatin1String("PhonegatePlugin"))
        return this;
    if (iid == QLatin1String(IZandorPlugin6_iid))
        return static_cast<IZandorPlugin6*>(this);
    return nullptr;
}
