#include "taskcreatedevice.h"

#include "desktop/findwindows.h"
#include "hookcore/hookcore.h"
#include "zandor/izandor6.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QUdpSocket>
#include <QtEndian>

namespace
{
const char* const hookHostClasses[]
    = { "50468c65-d35c-46e0-8c97-7c3b01744898", "9fbf5e9a-20b2-4da4-94c7-ad11a09d5d50" };
}

TaskCreateDevice::TaskCreateDevice(QObject* parent)
    : IZandorDevice(parent)
{
}

TaskCreateDevice::~TaskCreateDevice()
{
    if (m_hookInstalled)
        deinit();
    delete m_socket;
}

QString TaskCreateDevice::name()
{
    return tr("Task Create");
}

QString TaskCreateDevice::description()
{
    return tr("Event generation from Task Create, Destroy and Switch.");
}

quint64 TaskCreateDevice::id()
{
    return DeviceId;
}

bool TaskCreateDevice::init(IZandor6* host)
{
    m_host = host;
    m_initialized = true;
    if (host->isBackEnd())
        startHook();
    else
        emit outbound(DeviceId, 1, QByteArray());
    return true;
}

bool TaskCreateDevice::initialized()
{
    return m_initialized;
}

bool TaskCreateDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    return deviceId == DeviceId && a == b;
}

QList<QSharedPointer<IZandorAction>> TaskCreateDevice::actions()
{
    return m_actions;
}

void TaskCreateDevice::start()
{
    m_running = true;
}

void TaskCreateDevice::stop()
{
    m_running = false;
}

void TaskCreateDevice::deinit()
{
    m_host = nullptr;
    m_initialized = false;
    m_running = false;
    if (!m_hookInstalled)
        return;
    m_hookInstalled = false;
    if (m_ownsHook)
        closeHook();
    m_ownsHook = false;
    for (const char* windowClass : hookHostClasses) {
        const HWND window = FindWindowEx(0, 0, QLatin1String(windowClass), QString());
        if (window)
            SendMessage(window, WM_CLOSE, 0, 0);
    }
    if (m_socket)
        m_socket->deleteLater();
    m_socket = nullptr;
    m_port = 0;
}

bool TaskCreateDevice::hasConfig()
{
    return false;
}

QWidget* TaskCreateDevice::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

void TaskCreateDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    if (deviceId != DeviceId)
        return;
    if (msgId == 1)
        emit outbound(DeviceId, 2, FindWindows::currentSession().toUtf8());
    else if (msgId == 2 && QString::fromUtf8(message) != FindWindows::currentSession())
        startHook();
}

void TaskCreateDevice::startHook()
{
    if (m_port)
        return;
    m_socket = new QUdpSocket;
    connect(m_socket, &QUdpSocket::readyRead, this, &TaskCreateDevice::onMessageArrived);
    quint16 port = FirstPort;
    while (!m_socket->bind(QHostAddress::LocalHost, port))
        ++port;
    m_port = port;
    // The hook is one per process: only the device that got it may take it down again.
    m_ownsHook = setupHook(port);
    m_hookInstalled = true;
    // The hook's second carrier; arguments go as a list, never through a shell.
    const QString hookHost = QCoreApplication::applicationDirPath() + QStringLiteral("/64/hookhost");
    ShellExecuteEx(QStringLiteral("open"), hookHost, QString::number(port), QString(), SW_SHOW);
}

QString TaskCreateDevice::eventText(const QByteArray& datagram)
{
    if (datagram.size() < 2)
        return QString();
    const int kind = quint8(datagram.at(1));
    QString path;
    for (int i = 2; i + 1 < datagram.size(); i += 2) {
        const char16_t unit = qFromLittleEndian<quint16>(datagram.constData() + i);
        if (unit == 0)
            break;
        path += QChar(unit);
    }
    // Hooks on other systems report paths with backslashes.
    const QString name
        = path.mid(qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
    switch (kind) {
    case 1:
        return name + QStringLiteral(" [CREATE]");
    case 2:
        return name + QStringLiteral(" [CLOSE]");
    case 4:
        return name + QStringLiteral(" [SWITCH]");
    default:
        return QString();
    }
}

void TaskCreateDevice::onMessageArrived()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        QByteArray datagram(int(m_socket->pendingDatagramSize()), Qt::Uninitialized);
        const qint64 size = m_socket->readDatagram(datagram.data(), datagram.size());
        datagram.resize(int(qMax<qint64>(0, size)));
        const QString text = eventText(datagram);
        if (!text.isEmpty())
            raise(text);
    }
}

void TaskCreateDevice::raise(const QString& text)
{
    if (m_running && m_host)
        m_host->triggerEvent(text, int(DeviceId), QStringList(), 0);
}

void TaskCreateDevice::onTaskCreated(QString task)
{
    raise(task + QStringLiteral(" [CREATE]"));
}

void TaskCreateDevice::onTaskDestroyed(QString task)
{
    raise(task + QStringLiteral(" [CLOSE]"));
}

void TaskCreateDevice::onTaskSwitched(QString task)
{
    raise(task + QStringLiteral(" [SWITCH]"));
}
