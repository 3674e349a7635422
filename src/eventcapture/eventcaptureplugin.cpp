#include "eventcaptureplugin.h"

#include "eventcapture.h"

EventCapturePlugin::EventCapturePlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> EventCapturePlugin::devices(IZandor6* host) const
{
    // The device receives its host in init(); every call makes a fresh device.
    Q_UNUSED(host)
    return { QSharedPointer<IZandorDevice>(new EventCapture) };
}
