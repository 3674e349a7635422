#include "uirtlinkdevice.h"

#include <QDataStream>

#include "script/luaapi.h"
#include "shared/boundedread.h"
#include "uirtlinkccflearner.h"
#include "uirtlinkdefaults.h"
#include "uirtlinklogging.h"
#include "uirtlinksendaction.h"
#include "zandor/izandor6.h"

#include <QPointer>

namespace
{

int luaTransmit(lua_State* L)
{
    auto device = static_cast<UirtlinkDevice*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Raw values only until the arguments are read: a Lua error must not skip a destructor.
    const char* text = lua_tostring(L, 1);
    const int repeats = lua_isnumber(L, 2) ? int(lua_tonumber(L, 2)) : 0;
    const int zone = lua_isnumber(L, 3) ? int(lua_tonumber(L, 3)) : 0;
    device->driver()->send(UirtlinkSendAction::zoned(QString::fromUtf8(text ? text : ""), zone), repeats);
    return 0;
}

const luaL_Reg uirtlinkLibrary[]
    = { { "TransmitIR", luaTransmit }, { "transmit", luaTransmit }, { nullptr, nullptr } };

} // namespace

UirtlinkDevice::UirtlinkDevice(IZandor6* host)
    : m_componentManager(host && host->isBackEnd(), &m_driver, DeviceId)
{
    if (host && host->isBackEnd()) {
        connect(&m_driver, &UirtlinkDriver::receive, this, &UirtlinkDevice::onIrStr);
        // Every front end hears each change of reach, with its reason.
        connect(&m_driver, &UirtlinkDriver::reachChanged, this, [this] { sendState(); });
        connect(&m_driver, &UirtlinkDriver::isAvailableChanged, this, [this] {
            if (m_driver.isAvailable() != m_sentAvailable) {
                m_sentAvailable = m_driver.isAvailable();
                sendState();
            }
        });
    }
    m_releaseTimer.setSingleShot(true);
    connect(&m_releaseTimer, &QTimer::timeout, this, &UirtlinkDevice::onReceiveTimeout);
}

UirtlinkDevice::~UirtlinkDevice()
{
    m_actions.clear();
}

QString UirtlinkDevice::name()
{
    return QStringLiteral("USB-UIRT Plugin");
}

QString UirtlinkDevice::description()
{
    return QStringLiteral("USB-UIRT Plugin 1.0.1");
}

quint64 UirtlinkDevice::id()
{
    return DeviceId;
}

bool UirtlinkDevice::init(IZandor6* host)
{
    m_host = host;
    m_initialized = true;
    if (host && host->isBackEnd()) {
        // A state opened after the device went binds nothing.
        QPointer<UirtlinkDevice> self(this);
        host->registerForLuaEvents(
            [self](lua_State* L, bool open) {
                if (self)
                    self->bindLua(L, open);
                else if (!open) {
                    lua_pushnil(L);
                    lua_setglobal(L, "uirtlink");
                }
            },
            100);
    }
    m_actions.clear();
    m_actions << QSharedPointer<IZandorAction>(new UirtlinkSendAction(&m_driver, host));
    // The back end tells the user, once per change, when the transceiver cannot be reached; a
    // front end that logs in later reads it too while it lasts.
    if (host && host->isBackEnd())
        m_driver.setReporting(host, name());
    m_driver.start();
    // The device manager's panel in a front end shows what the back end's driver reaches.
    if (host && !host->isBackEnd())
        emit outbound(DeviceId, StateRequest, QByteArray());
    return true;
}

bool UirtlinkDevice::initialized()
{
    return m_initialized;
}

bool UirtlinkDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> UirtlinkDevice::actions()
{
    return m_actions;
}

IZandorComponentManager* UirtlinkDevice::componentManager()
{
    return &m_componentManager;
}

void UirtlinkDevice::start()
{
    m_started = true;
}

void UirtlinkDevice::stop()
{
    m_started = false;
}

void UirtlinkDevice::deinit()
{
    m_actions.clear();
    m_initialized = false;
    m_driver.stop();
}

bool UirtlinkDevice::hasConfig()
{
    return false;
}

QWidget* UirtlinkDevice::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

bool UirtlinkDevice::hasCCFLearner()
{
    return true;
}

Nortavex::ICCFLearner* UirtlinkDevice::getCCFLearner(QWidget* parent)
{
    return new UirtlinkCCFLearner(&m_driver, parent);
}

void UirtlinkDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(deviceId)
    if (msgId == StateRequest) {
        if (m_host && m_host->isBackEnd())
            sendState();
    } else if (msgId == StateMessage) {
        if (m_host && !m_host->isBackEnd()) {
            QDataStream in(&message, QIODevice::ReadOnly);
            bool reachable = false;
            QString reason;
            if (Nortavex::BoundedRead::readValues(in, reachable, reason))
                m_componentManager.setBackEndState(reachable, reason);
            else
                qCWarning(lcUirtlink) << "UirtlinkDevice::inbound / the state message does not decode";
        }
    }
}

void UirtlinkDevice::sendState()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << m_driver.isAvailable() << (m_driver.isAvailable() ? QString() : m_driver.failureReason());
    emit outbound(DeviceId, StateMessage, bytes);
}

void UirtlinkDevice::raise(int modifier)
{
    m_modifier = modifier;
    m_host->triggerEvent(m_lastCode, int(DeviceId), QStringList(), modifier);
}

void UirtlinkDevice::onIrStr(QString irStr)
{
    if (!m_started || !m_host || !m_host->isBackEnd())
        return;
    if (irStr == m_lastCode) {
        m_releaseTimer.start(UirtlinkDefaults::instance().releaseMs);
        raise(4);
        return;
    }
    // A different code within the release window: the previous one is released first, so
    // every press gets its release.
    if (!m_lastCode.isEmpty()) {
        m_releaseTimer.stop();
        raise(2);
    }
    m_lastCode = irStr;
    m_releaseTimer.start(UirtlinkDefaults::instance().releaseMs);
    raise(1);
}

void UirtlinkDevice::onReceiveTimeout()
{
    m_releaseTimer.stop();
    if (m_host && !m_lastCode.isEmpty())
        raise(2);
    m_lastCode.clear();
    m_modifier = 0;
}

void UirtlinkDevice::bindLua(lua_State* L, bool open)
{
    if (open) {
        lua_pushlightuserdata(L, this);
        luaL_openlib(L, "uirtlink", uirtlinkLibrary, 1);
        lua_pop(L, 1);
    } else {
        lua_pushnil(L);
        lua_setglobal(L, "uirtlink");
    }
}
