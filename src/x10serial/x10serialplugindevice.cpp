#include "x10serialplugindevice.h"

#include "configwidget.h"
#include "shared/boundedread.h"
#include "x10serial.h"
#include "x10serialction.h"
#include "zandor/izandor6.h"

#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSerialPortInfo>

X10serialPluginDevice::X10serialPluginDevice(QObject* parent)
    : IZandorDevice(parent)
{
    qRegisterMetaType<X10Defs::X10Function>("X10Defs::X10Function");
    qRegisterMetaType<QList<CM11ProxyPtr>>("QList<CM11ProxyPtr>");
    m_lua.setDevice(this);
}

X10serialPluginDevice::~X10serialPluginDevice()
{
    // Engines go first: their ports close while the Lua object they report to still exists.
    const auto engines = m_interfaceList;
    m_interfaceList.clear();
    // A port closing now tells nobody: the host may be gone already.
    for (X10serial* engine : engines)
        disconnect(engine, nullptr, this, nullptr);
    qDeleteAll(engines);
}

QString X10serialPluginDevice::name()
{
    return QStringLiteral("CM11 Plugin");
}

QString X10serialPluginDevice::description()
{
    return QStringLiteral("CM11 Plugin");
}

quint64 X10serialPluginDevice::id()
{
    return DeviceId;
}

X10serialTimings X10serialPluginDevice::timings()
{
    X10serialTimings t;
    const QList<QByteArray> parts = qgetenv("ZANDOR_X10SERIAL_TIMINGS").split(',');
    if (parts.size() == 3) {
        bool ok[3];
        const int hung = parts.at(0).toInt(&ok[0]);
        const int reopen = parts.at(1).toInt(&ok[1]);
        const int watchdog = parts.at(2).toInt(&ok[2]);
        if (ok[0] && ok[1] && ok[2] && hung > 0 && reopen > 0 && watchdog > 0) {
            t.hungMs = hung;
            t.reopenMs = reopen;
            t.watchdogMs = watchdog;
        }
    }
    return t;
}

bool X10serialPluginDevice::init(IZandor6* host)
{
    m_host = host;
    m_initDone = true;
    if (host->isBackEnd()) {
        const QJsonArray ports = QJsonDocument::fromJson(host->loadSettings(DeviceId)).array();
        for (const QJsonValue& port : ports)
            if (acceptablePortName(port.toString(), QStringLiteral("X10serialPluginDevice::init")))
                createInterface(port.toString());
        m_luaHandle
            = host->registerForLuaEvents([this](lua_State* L, bool open) { m_lua.bindLua(L, open); }, 100);
        m_lua.setHost(host);
    } else {
        emit outbound(DeviceId, 1, QByteArray());
        emit outbound(DeviceId, 5, QByteArray());
    }
    for (int subType = 1; subType <= 8; ++subType)
        m_actionList << QSharedPointer<IZandorAction>(new X10serialction(host, this, subType));
    return true;
}

bool X10serialPluginDevice::initialized()
{
    return m_initDone;
}

bool X10serialPluginDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> X10serialPluginDevice::actions()
{
    return m_actionList;
}

void X10serialPluginDevice::start()
{
    m_running = true;
}

void X10serialPluginDevice::stop()
{
    m_running = false;
}

void X10serialPluginDevice::deinit()
{
    m_actionList.clear();
    m_initDone = false;
    if (m_host && m_luaHandle != -1) {
        m_host->unregisterForLuaEvents(m_luaHandle);
        m_luaHandle = -1;
    }
}

bool X10serialPluginDevice::hasConfig()
{
    return true;
}

QWidget* X10serialPluginDevice::config(QWidget* parent)
{
    // The page shows the ports as they are now, not as they were when this front end started.
    if (m_host && !m_host->isBackEnd())
        emit outbound(DeviceId, 1, QByteArray());
    auto* widget = new ConfigWidget(m_availablePorts, parent);
    connect(this, &X10serialPluginDevice::cm11ProxyChanged, widget, &ConfigWidget::cm11ProxyChanged);
    connect(widget, &ConfigWidget::addDevice, this, &X10serialPluginDevice::addDevice);
    connect(widget, &ConfigWidget::removeDevice, this, &X10serialPluginDevice::removeDevice);
    widget->cm11ProxyChanged(m_proxyList);
    return widget;
}

X10serial* X10serialPluginDevice::findInterface(const QString& name) const
{
    if (name.isEmpty())
        return m_interfaceList.value(0, nullptr);
    for (X10serial* engine : m_interfaceList)
        if (engine->portName() == name)
            return engine;
    return nullptr;
}

void X10serialPluginDevice::createInterface(const QString& name)
{
    auto* engine = new X10serial(name, timings(), this);
    connect(engine, &X10serial::brightReceived, this, &X10serialPluginDevice::brightReceived);
    connect(engine, &X10serial::dimReceived, this, &X10serialPluginDevice::dimReceived);
    connect(engine, &X10serial::commandReceived, this, &X10serialPluginDevice::commandReceived);
    connect(engine, &X10serial::brightReceived, this, &X10serialPluginDevice::brightEvent);
    connect(engine, &X10serial::dimReceived, this, &X10serialPluginDevice::dimEvent);
    connect(engine, &X10serial::commandReceived, this, &X10serialPluginDevice::commandEvent);
    // An interface that cannot be reached is the user's to know, once per change, in the log; a
    // front end that logs in later reads it too while it lasts.
    engine->setReporting(m_host, this->name());
    engine->open();
    // From now on every front end's list follows the port (lost, back, not answering); the
    // state at the start is in the list that a front end asks for, or that answers the addition.
    connect(engine, &X10serial::opened, this, &X10serialPluginDevice::interfaceChanged);
    connect(engine, &X10serial::closed, this, &X10serialPluginDevice::interfaceChanged);
    connect(engine, &X10serial::reachChanged, this, &X10serialPluginDevice::interfaceChanged);
    m_interfaceList.append(engine);
}

void X10serialPluginDevice::addDevice(QString name)
{
    if (!m_host)
        return;
    if (m_host->isBackEnd()) {
        for (X10serial* engine : qAsConst(m_interfaceList))
            if (engine->portName() == name)
                return;
        if (!acceptablePortName(name, QStringLiteral("X10serialPluginDevice::addDevice")))
            return;
        createInterface(name);
        storeSettings();
        return;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << name;
    emit outbound(DeviceId, 3, bytes);
}

void X10serialPluginDevice::removeDevice(QString name)
{
    if (!m_host)
        return;
    if (m_host->isBackEnd()) {
        removeInterface(name);
        return;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << name;
    emit outbound(DeviceId, 4, bytes);
}

void X10serialPluginDevice::removeInterface(const QString& name)
{
    const auto snapshot = m_interfaceList;
    for (X10serial* engine : snapshot) {
        if (engine->portName() != name)
            continue;
        m_interfaceList.removeOne(engine);
        // Its port closing is no change of the list: the answer to the removal tells it.
        disconnect(engine, nullptr, this, nullptr);
        engine->deleteLater();
        storeSettings();
    }
}

bool X10serialPluginDevice::acceptablePortName(const QString& name, const QString& where)
{
    QString problem;
    if (name.isEmpty())
        problem = tr("the port name is empty");
    else if (name.toLocal8Bit().size() > MaxPortNameBytes)
        problem = tr("the port name is longer than %1 bytes").arg(MaxPortNameBytes);
    else
        for (const QChar c : name)
            if (c.category() == QChar::Other_Control || c.isNonCharacter() || c.isSurrogate()) {
                problem = tr("the port name holds a control character");
                break;
            }
    if (problem.isEmpty())
        return true;
    qCWarning(x10serialLog).noquote() << where << "/ port name refused:" << problem;
    if (m_host)
        m_host->log(IZandor6::Error, this->name(), QStringLiteral("%1 / %2, not added.").arg(where, problem),
            QString(), 0);
    return false;
}

void X10serialPluginDevice::interfaceChanged()
{
    // Several changes in one turn of the event loop make one list.
    if (m_host && m_host->isBackEnd() && !m_listPending) {
        m_listPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_listPending = false;
                sendInterfaceList();
            },
            Qt::QueuedConnection);
    }
}

void X10serialPluginDevice::storeSettings()
{
    QJsonArray ports;
    for (X10serial* engine : qAsConst(m_interfaceList))
        ports.append(engine->portName());
    m_host->saveSettings(DeviceId, QJsonDocument(ports).toJson(QJsonDocument::Indented));
}

void X10serialPluginDevice::sendInterfaceList()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(m_interfaceList.size());
    for (X10serial* engine : qAsConst(m_interfaceList))
        out << engine->portName() << engine->isOpen();
    // After the list, for the user: why each port is not open. A reader of the list alone stops
    // before it.
    for (X10serial* engine : qAsConst(m_interfaceList))
        out << (engine->isOpen() ? QString() : engine->failureText());
    emit outbound(DeviceId, 2, bytes);
}

void X10serialPluginDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    if (msgId > 0xFFFFFFFFull)
        return;
    QDataStream in(&message, QIODevice::ReadOnly);
    // The other half's bytes: every count and text is checked against what is there.
    auto undecodable = [msgId] {
        qCWarning(x10serialLog) << "X10serialPluginDevice::inbound / message" << msgId << "does not decode";
    };
    switch (msgId) {
    case 1:
        sendInterfaceList();
        break;
    case 2: {
        // Each entry is at least a text's length and a flag.
        quint32 count = 0;
        if (!Nortavex::BoundedRead::readFittingCount(in, 4 + 1, count)) {
            undecodable();
            break;
        }
        QList<CM11ProxyPtr> proxies;
        for (quint32 i = 0; i < count; ++i) {
            auto proxy = CM11ProxyPtr::create();
            if (!Nortavex::BoundedRead::readValues(in, proxy->name, proxy->open))
                break;
            proxies.append(proxy);
        }
        if (proxies.size() != int(count)) {
            undecodable();
            break;
        }
        for (const CM11ProxyPtr& proxy : qAsConst(proxies)) {
            if (in.atEnd())
                break;
            QString reason;
            if (!Nortavex::BoundedRead::readValue(in, reason))
                break;
            proxy->reason = reason;
        }
        m_proxyList = proxies;
        emit cm11ProxyChanged(m_proxyList);
        break;
    }
    case 3: {
        QString name;
        if (!Nortavex::BoundedRead::readValue(in, name)) {
            undecodable();
            break;
        }
        addDevice(name);
        sendInterfaceList();
        break;
    }
    case 4: {
        QString name;
        if (!Nortavex::BoundedRead::readValue(in, name)) {
            undecodable();
            break;
        }
        removeDevice(name);
        sendInterfaceList();
        break;
    }
    case 5: {
        QStringList names;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            names << info.portName();
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << names;
        emit outbound(deviceId, 6, bytes);
        break;
    }
    case 6: {
        QStringList ports;
        if (!Nortavex::BoundedRead::readValue(in, ports)) {
            undecodable();
            break;
        }
        m_availablePorts = ports;
        break;
    }
    default:
        break;
    }
}

void X10serialPluginDevice::brightReceived(QStringList addresses, int percent)
{
    if (!m_host)
        return;
    for (const QString& address : addresses)
        m_host->triggerEvent(
            QStringLiteral("%1 BRIGHT").arg(address), int(DeviceId), { QString::number(percent) }, 0);
}

void X10serialPluginDevice::dimReceived(QStringList addresses, int percent)
{
    if (!m_host)
        return;
    for (const QString& address : addresses)
        m_host->triggerEvent(
            QStringLiteral("%1 DIM").arg(address), int(DeviceId), { QString::number(percent) }, 0);
}

void X10serialPluginDevice::commandReceived(QStringList addresses, X10Defs::X10Function f)
{
    if (!m_host)
        return;
    for (const QString& address : addresses)
        m_host->triggerEvent(QStringLiteral("%1 %2").arg(address, functionName(f)), int(DeviceId), {}, 0);
}
