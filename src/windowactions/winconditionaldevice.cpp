#include "winconditionaldevice.h"

#include "winconditionalaction.h"

WinConditionalDevice::WinConditionalDevice(QObject* parent)
    : IZandorDevice(parent)
{
}

WinConditionalDevice::~WinConditionalDevice() = default;

QString WinConditionalDevice::name()
{
    return tr("Window Conditionals");
}

QString WinConditionalDevice::description()
{
    return tr("Provides Window Conditionals.");
}

quint64 WinConditionalDevice::id()
{
    return DeviceId;
}

bool WinConditionalDevice::init(IZandor6* host)
{
    m_host = host;
    m_initialized = true;
    auto* action = new WinConditionalAction(host);
    connect(action, SIGNAL(outbound(quint64, quint64, QByteArray)), this,
        SIGNAL(outbound(quint64, quint64, QByteArray)));
    m_actions << QSharedPointer<IZandorAction>(action);
    return true;
}

bool WinConditionalDevice::initialized()
{
    return m_initialized;
}

bool WinConditionalDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    return deviceId == DeviceId && a == b;
}

QList<QSharedPointer<IZandorAction>> WinConditionalDevice::actions()
{
    return m_actions;
}

void WinConditionalDevice::start()
{
    m_running = true;
}

void WinConditionalDevice::stop()
{
    m_running = false;
}

void WinConditionalDevice::deinit()
{
    m_initialized = false;
    m_actions.clear();
    m_host = nullptr;
}

bool WinConditionalDevice::hasConfig()
{
    return false;
}

QWidget* WinConditionalDevice::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

void WinConditionalDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    for (const auto& action : qAsConst(m_actions)) {
        if (quint64(action->actionSubType()) == msgId) {
            static_cast<WinConditionalAction*>(action.data())->inbound(deviceId, msgId, message);
            return;
        }
    }
}
