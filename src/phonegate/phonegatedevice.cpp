#include "phonegatedevice.h"

#include "callsendaction.h"
#include "phonegatelua.h"
#include "settingsframe.h"
#include "shared/settings.h"
#include "smssendaction.h"
#include "zandor/izandor6.h"

#include <QCoreApplication>

PhonegateDevice::PhonegateDevice(QObject* parent)
    : IZandorDevice(parent)
{
}

PhonegateDevice::~PhonegateDevice() = default;

QString PhonegateDevice::name()
{
    return QStringLiteral("Twillio Plugin");
}

QString PhonegateDevice::description()
{
    return QStringLiteral("Twillio Plugin");
}

quint64 PhonegateDevice::id()
{
    return DeviceId;
}

bool PhonegateDevice::init(IZandor6* host)
{
    m_host = host;
    m_initialized = true;
    // The service addresses come with the installation; tests point them at a local server.
    auto* settings = qobject_cast<Nortavex::Settings*>(host->settings());
    const QString appDir = settings ? settings->applicationDir() : QCoreApplication::applicationDirPath();
    m_client.setApiHost(Nortavex::Settings::installationText(
        appDir, QStringLiteral("twilioApiHost"), Phonegate::defaultApiHost()));
    m_client.setCallScriptHost(
        Nortavex::Settings::installationText(appDir, QStringLiteral("phonegateCallScriptHost")));
    m_client.setHomePage(Nortavex::Settings::installationText(
        appDir, QStringLiteral("twilioHomePage"), QStringLiteral("https://www.twilio.com")));
    if (host->isBackEnd()) {
        connect(&m_client, &Phonegate::phoneNumersChanged, this, &PhonegateDevice::sendPhoneNumbers,
            Qt::UniqueConnection);
        m_client.loadSettings(host->loadSettings(DeviceId));
        m_client.requestPhoneNumbers();
        Phonegate* client = &m_client;
        m_luaHandle = host->registerForLuaEvents(
            [host, client](lua_State* L, bool open) { phonegateLuaEvent(host, client, L, open); }, 100);
        if (m_luaHandle == -1)
            qCDebug(phonegateLog) << "PhonegateDevice::init / Could not register for lua events";
    } else {
        emit outbound(DeviceId, 1, QByteArray());
        emit outbound(DeviceId, 4, QByteArray());
    }
    m_actions << QSharedPointer<IZandorAction>(new SMSSendAction(host, &m_client))
              << QSharedPointer<IZandorAction>(new CallSendAction(host, &m_client));
    return true;
}

bool PhonegateDevice::initialized()
{
    return m_initialized;
}

bool PhonegateDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> PhonegateDevice::actions()
{
    return m_actions;
}

void PhonegateDevice::start()
{
    m_started = true;
}

void PhonegateDevice::stop()
{
    m_started = false;
}

void PhonegateDevice::deinit()
{
    // Only a back end registered a binder; a front-end host may already be going away here.
    if (m_host && m_luaHandle != -1)
        m_host->unregisterForLuaEvents(m_luaHandle);
    m_luaHandle = -1;
    m_actions.clear();
    m_initialized = false;
}

bool PhonegateDevice::hasConfig()
{
    return true;
}

QWidget* PhonegateDevice::config(QWidget* parent)
{
    auto* frame = new SettingsFrame(&m_client, parent);
    connect(frame, SIGNAL(settingsApplied()), this, SLOT(settingsUpdated()));
    return frame;
}

void* PhonegateDevice::queryInterface(const QString& iid, QObject* parent)
{
    Q_UNUSED(parent)
    if (iid == QLatin1String("Phonegate"))
        return static_cast<QObject*>(&m_client);
    return nullptr;
}

void PhonegateDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(deviceId)
    switch (msgId) {
    case 1:
        emit outbound(DeviceId, 2, m_client.saveSettings());
        break;
    case 2:
        m_client.loadSettings(message);
        break;
    case 3:
        m_client.loadSettings(message);
        if (m_host)
            m_host->saveSettings(DeviceId, message);
        break;
    case 4:
        sendPhoneNumbers();
        break;
    case 5:
        receivePhoneNumbers(message);
        break;
    default:
        break;
    }
}

void PhonegateDevice::settingsUpdated()
{
    if (!m_host)
        return;
    if (m_host->isBackEnd())
        m_host->saveSettings(DeviceId, m_client.saveSettings());
    else
        emit outbound(DeviceId, 3, m_client.saveSettings());
}

void PhonegateDevice::sendPhoneNumbers()
{
    emit outbound(DeviceId, 5, m_client.phoneNumbers().join(QLatin1Char('\n')).toUtf8());
}

void PhonegateDevice::receivePhoneNumbers(QByteArray ba)
{
    // An empty list travels as an empty payload; it stays empty rather than one empty number.
    m_client.setPhoneNumbers(ba.isEmpty() ? QStringList() : QString::fromUtf8(ba).split(QLatin1Char('\n')));
}
