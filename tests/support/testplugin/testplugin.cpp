#include "testplugin.h"

#include "testdevice.h"
#include "zandor/izandor6.h"

namespace ZandorTestPlugin
{

TestPlugin::TestPlugin(QObject* parent)
    : IZandorPlugin6(parent)
{
}

QList<QSharedPointer<IZandorDevice>> TestPlugin::devices(IZandor6* host) const
{
    if (!host) {
        qDebug("TestPlugin::devices / no host");
        return {};
    }
    // Parentless and new on every call: each host owns its own half.
    return { QSharedPointer<IZandorDevice>(new TestDevice(host->isBackEnd())) };
}

} // namespace ZandorTestPlugin
