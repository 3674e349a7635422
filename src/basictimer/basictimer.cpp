#include "basictimer.h"

#include "basictimerlogging.h"
#include "basictimerstart.h"
#include "basictimerstop.h"
#include "shared/boundedread.h"
#include "stworker.h"
#include "zandor/izandor6.h"

#include <QDataStream>

BasicTimer::BasicTimer(QObject* parent)
    : IZandorDevice(parent)
{
}

BasicTimer::~BasicTimer()
{
    qDeleteAll(m_workerTable);
    m_workerTable.clear();
}

QString BasicTimer::name()
{
    return tr("Simple Timer");
}

QString BasicTimer::description()
{
    return tr("A simple timer for repetitive action triggers.");
}

quint64 BasicTimer::id()
{
    return DeviceId;
}

bool BasicTimer::init(IZandor6* host)
{
    m_host = host;
    m_initialized = true;
    auto* startAction = new BasicTimerStart(host, &m_workerTable);
    auto* stopAction = new BasicTimerStop(host, &m_workerTable);
    connect(startAction, SIGNAL(timerTrigger(QString, qulonglong)), this,
        SLOT(timerTrigger(QString, qulonglong)));
    connect(startAction, SIGNAL(timerDone(QString)), this, SLOT(timerDone(QString)));
    connect(startAction, SIGNAL(requestWorkerIdList()), this, SLOT(onRequestWorkerIdList()));
    connect(stopAction, SIGNAL(requestWorkerIdList()), this, SLOT(onRequestWorkerIdList()));
    connect(this, SIGNAL(workerIdList(QStringList)), startAction, SLOT(onWorkerIdList(QStringList)));
    connect(this, SIGNAL(workerIdList(QStringList)), stopAction, SLOT(onWorkerIdList(QStringList)));
    m_actions << QSharedPointer<IZandorAction>(startAction) << QSharedPointer<IZandorAction>(stopAction);
    return true;
}

bool BasicTimer::initialized()
{
    return m_initialized;
}

bool BasicTimer::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> BasicTimer::actions()
{
    return m_actions;
}

void BasicTimer::start()
{
    m_running = true;
}

void BasicTimer::stop()
{
    m_running = false;
}

void BasicTimer::deinit()
{
    // The timers keep running until the device itself goes.
    m_actions.clear();
    m_initialized = false;
}

bool BasicTimer::hasConfig()
{
    return false;
}

QWidget* BasicTimer::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

void BasicTimer::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(deviceId)
    if (!m_host)
        return;
    if (m_host->isBackEnd() && msgId == RequestIds) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QStringList(m_workerTable.keys());
        emit outbound(DeviceId, IdList, bytes);
    } else if (!m_host->isBackEnd() && msgId == IdList) {
        QStringList ids;
        QDataStream in(message);
        if (Nortavex::BoundedRead::readValue(in, ids))
            emit workerIdList(ids);
        else
            qCWarning(lcBasicTimer) << "BasicTimer::inbound / the id list does not decode";
    }
}

void BasicTimer::timerTrigger(QString fileId, qulonglong id)
{
    if (!m_host)
        return;
    bool found = false;
    m_host->triggerNode(fileId, id, &found);
    if (!found)
        m_host->log(IZandor6::Error, QStringLiteral("BasicTimer"), tr("Could not find node"),
            QSharedPointer<Nortavex::BaseNode>());
}

void BasicTimer::onRequestWorkerIdList()
{
    emit outbound(DeviceId, RequestIds, QByteArray());
}

void BasicTimer::timerDone(QString id)
{
    STWorker* worker = m_workerTable.take(id);
    if (worker)
        worker->deleteLater();
}
