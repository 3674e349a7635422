#include "zir1device.h"

#include "proxyzirmanager.h"
#include "script/luaapi.h"
#include "zandor/izandor6.h"
#include "zir1actionsend.h"
#include "ziractionsetkeyboard.h"
#include "zirlearner.h"
#include "zirmanager.h"
#include "zirstopsendaction.h"

#include "zirlogging.h"
#include <QDebug>
#include <QHostInfo>
#include <QMetaType>
#include <QPointer>

using namespace Nortavex;

namespace
{

ZIR1Device* deviceOf(lua_State* L)
{
    return static_cast<ZIR1Device*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// nil (or nothing) addresses every transceiver; numbers count as their text. Raw text only: a
// Lua error unwinds past C++ frames, so no object with a destructor may exist before all
// arguments are checked.
const char* optionalSerial(lua_State* L, int index)
{
    return lua_isnoneornil(L, index) ? nullptr : luaL_checkstring(L, index);
}

uchar lowByte(lua_State* L, int index)
{
    // Truncated toward zero, then the low 8 bits, as the transceiver takes them.
    return uchar(qint64(luaL_checknumber(L, index)) & 0xFF);
}

int pushList(lua_State* L, const QStringList& list)
{
    lua_createtable(L, list.size(), 0);
    for (int i = 0; i < list.size(); ++i) {
        lua_pushstring(L, list.at(i).toUtf8().constData());
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int luaListZir1(lua_State* L)
{
    return pushList(L, deviceOf(L)->ownManager()->getZIR1List());
}

int luaListZir4(lua_State* L)
{
    return pushList(L, deviceOf(L)->ownManager()->getZIR4List());
}

int luaTransmit(lua_State* L)
{
    const char* serial = optionalSerial(L, 1);
    const char* ccf = luaL_checkstring(L, 2);
    const uchar bitmask = lowByte(L, 3);
    const uchar repeats = lowByte(L, 4);
    ZIR1Device* device = deviceOf(L);
    const QString target = QString::fromUtf8(serial);
    const bool sent
        = ZIR1ActionSend::send(*device->ownManager(), true, target, bitmask, repeats, QString::fromUtf8(ccf));
    if (!sent && device->host())
        device->host()->log(IZandor6::Error, device->name(),
            ZIR1ActionSend::notSent(QStringLiteral("zir.transmit"), target), QString(), 0);
    lua_pushboolean(L, sent);
    return 1;
}

int luaStopTransmit(lua_State* L)
{
    const char* serial = optionalSerial(L, 1);
    deviceOf(L)->ownManager()->stopIr(QString::fromUtf8(serial));
    return 0;
}

int luaKeyboard(lua_State* L)
{
    const char* serial = optionalSerial(L, 1);
    const uchar k1 = lowByte(L, 2);
    const uchar k2 = lowByte(L, 3);
    const uchar k3 = lowByte(L, 4);
    const uchar k4 = lowByte(L, 5);
    const bool ok = deviceOf(L)->ownManager()->setKeyboard(QString::fromUtf8(serial), k1, k2, k3, k4);
    lua_pushboolean(L, ok);
    return 1;
}

const luaL_Reg zirLibrary[]
    = { { "listzir1", luaListZir1 }, { "listzir4", luaListZir4 }, { "transmit", luaTransmit },
          { "stopTransmit", luaStopTransmit }, { "keyboard", luaKeyboard }, { nullptr, nullptr } };

} // namespace

ZIR1Device::ZIR1Device(IZandor6* host)
    : m_ownManager(new ZIRManager(true, true, nullptr))
    , m_componentManager(DeviceId, m_ownManager)
{
    if (!host || !host->isBackEnd())
        return;
    auto manager = qobject_cast<ZIRManager*>(m_ownManager.data());
    if (manager)
        manager->start();
    else
        qCDebug(lcZir) << "ZIR1Device::ZIR1Device / could not cast to ZIRManager";
    IZIRManager* m = m_ownManager.data();
    connect(m, &IZIRManager::irHash, this, &ZIR1Device::irHash);
    connect(m, &IZIRManager::zir1Arrived, this, &ZIR1Device::zir1Arrived);
    connect(m, &IZIRManager::zir1Removed, this, &ZIR1Device::zir1Removed);
    connect(m, &IZIRManager::zir4Arrived, this, &ZIR1Device::zir4Arrived);
    connect(m, &IZIRManager::zir4Removed, this, &ZIR1Device::zir4Removed);
    connect(m, &IZIRManager::button, this, &ZIR1Device::onButton);
    if (manager) {
        connect(manager, &ZIRManager::outbound, this, &ZIR1Device::outboundProxy);
        connect(this, &ZIR1Device::inboundProxy, manager, &ZIRManager::inbound);
    }
}

ZIR1Device::~ZIR1Device()
{
    // The actions and editors share the managers; they go with the device.
    m_actions.clear();
}

QString ZIR1Device::name()
{
    return QStringLiteral("Nortavex ZIR-1 / ZIR-4 Plugin");
}

QString ZIR1Device::description()
{
    return QStringLiteral("Nortavex ZIR-1 / ZIR-4 Plugin");
}

quint64 ZIR1Device::id()
{
    return DeviceId;
}

bool ZIR1Device::init(IZandor6* host)
{
    m_host = host;
    m_initialized = true;
    const bool backEnd = host && host->isBackEnd();
    m_componentManager.setHost(backEnd, host);
    qRegisterMetaType<QList<quint16>>("QList<quint16>");

    m_actions.clear();
    m_sendZir1Action = new ZIR1ActionSend(m_deviceId, 1, m_ownManager, host);
    m_sendZir4Action = new ZIR1ActionSend(m_deviceId, 4, m_ownManager, host);
    m_keyboardAction = new ZIRActionSetKeyboard(m_deviceId, m_ownManager, host);
    m_stopSendAction = new ZIRStopSendAction(m_deviceId, m_ownManager, host);
    m_actions << QSharedPointer<IZandorAction>(m_sendZir1Action)
              << QSharedPointer<IZandorAction>(m_sendZir4Action)
              << QSharedPointer<IZandorAction>(m_keyboardAction)
              << QSharedPointer<IZandorAction>(m_stopSendAction);

    if (backEnd) {
        // The binder outlives nothing: a state opened after the device went binds no library.
        QPointer<ZIR1Device> self(this);
        host->registerForLuaEvents(
            [self](lua_State* L, bool open) {
                if (self)
                    self->bindLua(L, open);
                else if (!open) {
                    lua_pushnil(L);
                    lua_setglobal(L, "zir");
                }
            },
            100);
    } else if (host)
        emit outbound(DeviceId, HostNameRequest, QByteArray());
    return true;
}

bool ZIR1Device::initialized()
{
    return m_initialized;
}

bool ZIR1Device::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> ZIR1Device::actions()
{
    return m_actions;
}

IZandorComponentManager* ZIR1Device::componentManager()
{
    return &m_componentManager;
}

void ZIR1Device::start()
{
    m_started = true;
}

void ZIR1Device::stop()
{
    m_started = false;
}

void ZIR1Device::deinit()
{
    m_sendZir1Action = nullptr;
    m_sendZir4Action = nullptr;
    m_stopSendAction = nullptr;
    m_keyboardAction = nullptr;
    m_actions.clear();
    m_initialized = false;
    m_componentManager.clearHost();
    m_host = nullptr;
    m_localManager.reset();
    m_remoteManager.reset();
}

bool ZIR1Device::hasConfig()
{
    return false;
}

QWidget* ZIR1Device::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

bool ZIR1Device::hasCCFLearner()
{
    return true;
}

ICCFLearner* ZIR1Device::getCCFLearner(QWidget* parent)
{
    if (!m_localManager)
        return nullptr;
    return new ZIRLearner(m_localManager.data(), parent);
}

void ZIR1Device::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(deviceId)
    switch (msgId) {
    case HostNameRequest: {
        QByteArray name = QHostInfo::localHostName().toLocal8Bit();
        const int zero = name.indexOf('\0');
        if (zero >= 0)
            name.truncate(zero);
        emit outbound(DeviceId, HostNameReply, name);
        break;
    }
    case HostNameReply:
        linkToBackEnd(QString::fromUtf8(message));
        break;
    case ProxyMessage:
        emit inboundProxy(message);
        break;
    default:
        break;
    }
}

void ZIR1Device::linkToBackEnd(const QString& backEndHost)
{
    if (!m_sendZir1Action || !m_sendZir4Action || m_localManager)
        return;
    auto proxy = new ProxyZIRManager(true, true, nullptr);
    m_remoteManager.reset(proxy);
    connect(this, &ZIR1Device::inboundProxy, proxy, &ProxyZIRManager::inbound);
    connect(proxy, &ProxyZIRManager::outbound, this, &ZIR1Device::outboundProxy);
    proxy->init();
    if (backEndHost == QHostInfo::localHostName())
        m_localManager = m_remoteManager;
    else
        m_localManager.reset(new ZIRManager(true, true, nullptr));
    if (m_sendZir1Action) {
        for (auto* action : { m_sendZir1Action, m_sendZir4Action }) {
            action->setLocalManager(m_localManager);
            action->setZirManager(m_remoteManager);
        }
        m_keyboardAction->setLocalManager(m_localManager);
        m_keyboardAction->setZirManager(m_remoteManager);
        m_stopSendAction->setLocalManager(m_localManager);
        m_stopSendAction->setZirManager(m_remoteManager);
    }
}

void ZIR1Device::outboundProxy(QByteArray message)
{
    emit outbound(DeviceId, ProxyMessage, message);
}

bool ZIR1Device::canRaise(bool backEndOnly) const
{
    return m_host && (!backEndOnly || m_host->isBackEnd());
}

void ZIR1Device::irHash(QString serial, QString hash)
{
    Q_UNUSED(serial)
    if (canRaise(false))
        m_host->triggerEvent(hash, int(id()), QStringList(), 0);
}

void ZIR1Device::onButton(QString serial, uchar button, uchar status)
{
    if (!canRaise(true))
        return;
    int modifier;
    switch (status) {
    case 1:
        modifier = 1;
        break;
    case 2:
        modifier = 4;
        break;
    case 3:
        modifier = 2;
        break;
    default:
        return;
    }
    m_host->triggerEvent(serial + QStringLiteral(" button ") + QString::number(button), int(DeviceId),
        QStringList(), modifier);
}

void ZIR1Device::zir1Arrived(QString serial, uchar revision)
{
    if (canRaise(true))
        m_host->triggerEvent(
            QStringLiteral("ZIR-1 arrived"), int(id()), { serial, QString::number(revision) }, 0);
}

void ZIR1Device::zir1Removed(QString serial)
{
    if (canRaise(true))
        m_host->triggerEvent(QStringLiteral("ZIR-1 removed"), int(id()), { serial }, 0);
}

void ZIR1Device::zir4Arrived(QString serial, uchar revision)
{
    if (canRaise(true))
        m_host->triggerEvent(
            QStringLiteral("ZIR-4 arrived"), int(id()), { serial, QString::number(revision) }, 0);
}

void ZIR1Device::zir4Removed(QString serial)
{
    if (canRaise(true))
        m_host->triggerEvent(QStringLiteral("ZIR-4 removed"), int(id()), { serial }, 0);
}

void ZIR1Device::bindLua(lua_State* L, bool open)
{
    if (open) {
        lua_pushlightuserdata(L, this);
        luaL_openlib(L, "zir", zirLibrary, 1);
        lua_pop(L, 1);
    } else {
        lua_pushnil(L);
        lua_setglobal(L, "zir");
    }
}
