#include "onewireplugindevice.h"

#include "onewire/onewire.h"
#include "zandor/izandor6.h"

OneWirePluginDevice::OneWirePluginDevice(QObject* parent)
    : IZandorDevice(parent)
{
}

OneWirePluginDevice::~OneWirePluginDevice()
{
    // The binder lives in this library: it must not outlive the device (and with it, possibly,
    // the loaded library), so it goes with the device rather than staying registered.
    stopReporting();
    if (m_registrar && m_luaHandle != -1) {
        m_registrar->unregisterForLuaEvents(m_luaHandle);
        // The binder will not see the Lua state close; the adapters it opened close now.
        OneWire::adapterShutdown();
    }
}

QString OneWirePluginDevice::name()
{
    return tr("1-Wire Plugin");
}

QString OneWirePluginDevice::description()
{
    return tr("1-Wire Plugin for DS2490 and DS2480");
}

quint64 OneWirePluginDevice::id()
{
    return DeviceId;
}

namespace
{
// The back-end device that tells the user of the layer's lines; the layer has one listener.
OneWirePluginDevice* reporter = nullptr;
}

void OneWirePluginDevice::lineChanged(const QString& portName, OneWire::LineChange change, const QString& why)
{
    OneWirePluginDevice* self = reporter;
    if (!self || !self->m_host)
        return;
    if (change == OneWire::LineChange::Released) {
        // Nobody uses the adapter any more: it is nobody's fault.
        self->m_lines.erase(portName);
        return;
    }
    auto& report = self->m_lines[portName];
    if (!report)
        report.reset(new Nortavex::FailureReport);
    if (change == OneWire::LineChange::Lost)
        report->fail(
            QStringLiteral("OneWirePluginDevice::lineChanged / the 1-Wire adapter on %1 was lost (%2).")
                .arg(portName, why),
            self->m_host, self->name());
    else
        report->recover(self->m_host, self->name(),
            QStringLiteral("OneWirePluginDevice::lineChanged / the 1-Wire adapter on %1 answers again.")
                .arg(portName));
}

void OneWirePluginDevice::stopReporting()
{
    if (reporter == this) {
        OneWire::setLineListener(nullptr);
        reporter = nullptr;
    }
    m_lines.clear();
}

bool OneWirePluginDevice::init(IZandor6* host)
{
    m_host = host;
    m_initialized = true;
    if (host->isBackEnd()) {
        reporter = this;
        OneWire::setLineListener(&OneWirePluginDevice::lineChanged);
    }
    if (host->isBackEnd() && m_luaHandle == -1) {
        m_registrar = host;
        m_luaHandle = host->registerForLuaEvents(&OneWirePluginDevice::bindLua, 100);
    }
    return true;
}

bool OneWirePluginDevice::initialized()
{
    return m_initialized;
}

bool OneWirePluginDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> OneWirePluginDevice::actions()
{
    return {};
}

void OneWirePluginDevice::start()
{
    m_running = true;
}

void OneWirePluginDevice::stop()
{
    m_running = false;
}

void OneWirePluginDevice::deinit()
{
    stopReporting();
    m_host = nullptr;
    m_initialized = false;
}

bool OneWirePluginDevice::hasConfig()
{
    return false;
}

QWidget* OneWirePluginDevice::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

void OneWirePluginDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(deviceId)
    Q_UNUSED(msgId)
    Q_UNUSED(message)
}
