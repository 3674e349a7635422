#include "testdevice.h"

#include "testsettingspage.h"

#include "shared/isettings.h"

#include <QDebug>
#include <new>

#include "script/ilua.h"
#include "script/luafunctions.h"
#include "shared/boundedread.h"
#include "shared/streamhelpers.h"
#include "testcommand.h"
#include "testcomponentmanager.h"
#include "testcondition.h"

namespace ZandorTestPlugin
{

namespace
{

    TestDevice* deviceOf(lua_State* L)
    {
        return static_cast<TestDevice*>(lua_touserdata(L, lua_upvalueindex(1)));
    }

    int luaAdd(lua_State* L)
    {
        lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
        return 1;
    }

    int luaId(lua_State* L)
    {
        lua_pushnumber(L, static_cast<lua_Number>(TestDevice::DeviceId));
        return 1;
    }

    // testplugin.raise(eventString, payload...): raises the event through the host.
    int luaRaise(lua_State* L)
    {
        const QString eventString = QString::fromUtf8(luaL_checkstring(L, 1));
        QStringList payloads;
        for (int i = 2; i <= lua_gettop(L); ++i)
            payloads << luaP_toString(L, i);
        deviceOf(L)->raiseEvent(eventString, payloads);
        return 0;
    }

    const luaL_Reg libraryFunctions[]
        = { { "add", luaAdd }, { "id", luaId }, { "raise", luaRaise }, { nullptr, nullptr } };

    const char libraryName[] = "testplugin";

} // namespace

TestDevice::TestDevice(bool backEnd)
    : m_backEnd(backEnd)
{
}

TestDevice::~TestDevice()
{
    if (m_initialized)
        deinit();
}

QString TestDevice::name()
{
    return tr("Test device");
}

QString TestDevice::description()
{
    return tr("Device of the test plug-in");
}

bool TestDevice::init(IZandor6* host)
{
    if (!host) {
        qDebug("TestDevice::init / no host");
        return false;
    }
    if (m_initialized)
        return true;
    // A test makes this device fail to start by marking the host's settings object.
    const QObject* settings = host->settings();
    if (settings && settings->property("testDeviceRefusesInit").toBool()) {
        qDebug("TestDevice::init / refused by the test");
        return false;
    }
    m_host = host;
    m_actions = { QSharedPointer<IZandorAction>(new TestCommand(this)),
        QSharedPointer<IZandorAction>(new TestCondition(this)) };
    m_componentManager = new TestComponentManager(DeviceId);
    if (m_backEnd)
        m_luaHandle
            = m_host->registerForLuaEvents([this](lua_State* L, bool open) { bindLua(L, open); }, 100);
    m_initialized = true;
    return true;
}

bool TestDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    ++m_matchEventCalls;
    return m_foldCase ? a.compare(b, Qt::CaseInsensitive) == 0 : a == b;
}

QString TestDevice::eventMatchKey(const QString& text) const
{
    // Code point by code point, as the case-insensitive compare folds them.
    QString key;
    key.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        uint c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(ushort(c), text.at(++i).unicode());
            c = QChar::toCaseFolded(c);
            key.append(QChar(QChar::highSurrogate(c)));
            key.append(QChar(QChar::lowSurrogate(c)));
        } else {
            key.append(QChar(ushort(QChar::toCaseFolded(c))));
        }
    }
    return key;
}

void* TestDevice::queryInterface(const QString& iid, QObject* parent)
{
    if (iid == QLatin1String(IPlainEventMatch::interfaceId) && !m_foldCase)
        return static_cast<IPlainEventMatch*>(this);
    if (iid == QLatin1String(IEventMatchKey::interfaceId) && m_foldCase && m_matchKey) {
        ref();
        return static_cast<IEventMatchKey*>(this);
    }
    return IZandorDevice::queryInterface(iid, parent);
}

IZandorComponentManager* TestDevice::componentManager()
{
    return m_componentManager.data();
}

void TestDevice::start()
{
    if (m_running)
        return;
    m_running = true;
    emit runningChanged(true);
}

void TestDevice::stop()
{
    if (!m_running)
        return;
    m_running = false;
    emit runningChanged(false);
}

void TestDevice::deinit()
{
    if (!m_initialized)
        return;
    stop();
    if (m_luaHandle > 0) {
        m_host->unregisterForLuaEvents(m_luaHandle);
        // The library's functions point at this object: take them out of a state that stays open.
        if (auto lua = m_host->getLua(QStringLiteral("TestDevice"))) {
            lua_pushnil(lua->state());
            lua_setglobal(lua->state(), libraryName);
        }
    }
    m_luaHandle = 0;
    m_actions.clear();
    // No host holds the manager past deinit here, and a test may end without another event loop pass.
    delete m_componentManager.data();
    m_componentManager.clear();
    m_initialized = false;
}

QWidget* TestDevice::config(QWidget* parent)
{
    if (m_backEnd)
        return nullptr;
    return new TestSettingsPage(parent, this);
}

void TestDevice::saveSetting(const QString& text)
{
    m_savedSetting = text;
    emit settingSaved(text);
}

void TestDevice::reportCommand(quint64 nodeId, const QString& text)
{
    emit commandTriggered(nodeId, text);
}

void TestDevice::reportFrontEndCommand(quint64 nodeId, const QString& session, const QByteArray& payload)
{
    emit frontEndTriggered(nodeId, session, payload);
}

bool TestDevice::publishComponent(const QString& name)
{
    if (!m_componentManager)
        return false;
    emit m_componentManager->createComponent(TestComponentManager::describeComponent(name));
    return true;
}

void TestDevice::send(quint64 msgId, const QByteArray& bytes)
{
    emit outbound(DeviceId, msgId, bytes);
}

void TestDevice::raiseEvent(const QString& eventString, const QStringList& payloads)
{
    if (!m_host) {
        qDebug("TestDevice::raiseEvent / not initialized");
        return;
    }
    m_host->triggerEvent(eventString, static_cast<int>(DeviceId), payloads, 1);
}

void TestDevice::requestEvent(const QString& eventString, const QStringList& payloads)
{
    QByteArray bytes;
    {
        auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
        *stream << eventString << payloads;
    }
    send(RaiseEvent, bytes);
}

void TestDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    if (deviceId != DeviceId) {
        qDebug() << "TestDevice::inbound / message for another device" << deviceId;
        return;
    }
    emit received(msgId, message);
    if (msgId == Fault)
        throw std::bad_alloc();
    if (!m_backEnd)
        return;
    switch (msgId) {
    case Ping:
        send(Pong, message);
        break;
    case RaiseEvent: {
        QString eventString;
        QStringList payloads;
        auto stream = Nortavex::makeStream(message, QIODevice::ReadOnly);
        if (!Nortavex::BoundedRead::readValues(*stream, eventString, payloads)) {
            if (m_host)
                m_host->log(IZandor6::Warning, QStringLiteral("TestDevice::inbound"),
                    QStringLiteral("malformed event request"), QString(), 0);
            return;
        }
        raiseEvent(eventString, payloads);
        break;
    }
    default:
        if (m_host)
            m_host->log(IZandor6::Warning, QStringLiteral("TestDevice::inbound"),
                QStringLiteral("unknown message id %1").arg(msgId), QString(), 0);
        break;
    }
}

void TestDevice::bindLua(lua_State* L, bool open)
{
    if (open) {
        lua_pushlightuserdata(L, this);
        luaL_openlib(L, libraryName, libraryFunctions, 1);
        lua_pop(L, 1);
    } else {
        lua_pushnil(L);
        lua_setglobal(L, libraryName);
    }
}

} // namespace ZandorTestPlugin
