#include "insteonnodeminder.h"

#include "insteonintelligence.h"
#include "linkmodemlogging.h"
#include "linkmodemtimings.h"
#include "plm.h"

#include <QTimer>

InsteonNodeMinder::InsteonNodeMinder(PLM* plm, InsteonIntelligence* intelligence, InsteonDevicePtr device)
    : QObject(device.data())
    , m_plm(plm)
    , m_intelligence(intelligence)
    , m_device(device)
    , m_silence(LinkmodemTimings::current().minderRetryMs, LinkmodemTimings::current().minderMaxRetryMs)
{
}

void InsteonNodeMinder::mind(PLM* plm, InsteonIntelligence* intelligence, InsteonDevicePtr device)
{
    if (!plm || !device || device->findChild<InsteonNodeMinder*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto* minder = new InsteonNodeMinder(plm, intelligence, device);
    QObject::connect(minder, &InsteonNodeMinder::initialized, plm, &PLM::onNodeInitialized);
    QObject::connect(minder, &InsteonNodeMinder::initialized, plm, &PLM::nodeInitialized);
    QObject::connect(minder, &InsteonNodeMinder::failed, plm, &PLM::onNodeFailed);
    QObject::connect(minder, &InsteonNodeMinder::failed, plm, &PLM::nodeFailed);
    QObject::connect(minder, &InsteonNodeMinder::answeringChanged, plm, &PLM::nodeAnsweringChanged);
    minder->initializeWorker();
}

void InsteonNodeMinder::initializeWorker()
{
    switch (m_state) {
    case 0:
        m_retries = 0;
        m_state = 1;
        initializeWorker();
        break;
    case 1:
        getEngineWorker();
        break;
    case 2:
        getIdWorker();
        break;
    case 3:
        if (InsteonDevicePtr device = m_device.toStrongRef()) {
            device->setInitialized(true);
            emit initialized(device);
        }
        break;
    default:
        break;
    }
}

void InsteonNodeMinder::nextState()
{
    InsteonDevicePtr device = m_device.toStrongRef();
    IZandor6* host = m_plm ? m_plm->host() : nullptr;
    if (device
        && m_silence.recover(host, QStringLiteral("Insteon"),
            QStringLiteral("InsteonNodeMinder / device %1 answers again").arg(device->addressText()))) {
        m_failedTold = false;
        m_refusing = false;
        ++m_probeGeneration;
        m_probePending = false;
        emit answeringChanged(device, true);
    }
    ++m_state;
    m_retries = 0;
    initializeWorker();
}

bool InsteonNodeMinder::reportSilent(const InsteonDevicePtr& device)
{
    IZandor6* host = m_plm ? m_plm->host() : nullptr;
    const QString reason = m_refusing
        ? QStringLiteral("InsteonNodeMinder / device %1 refuses the modem's messages (NAK)")
              .arg(device->addressText())
        : QStringLiteral("InsteonNodeMinder / device %1 does not answer").arg(device->addressText());
    // Silent or refusing, the device is failing: a change between the two is no news.
    if (m_silence.isFailing())
        return false;
    if (!m_silence.fail(reason, host, QStringLiteral("Insteon")))
        return false;
    emit answeringChanged(device, false);
    return true;
}

void InsteonNodeMinder::exchangeFailed()
{
    InsteonDevicePtr device = m_device.toStrongRef();
    // During bring-up the steps keep their own tries.
    if (!device || m_state != 3)
        return;
    reportSilent(device);
    if (!m_probePending)
        scheduleProbe();
}

void InsteonNodeMinder::refused()
{
    InsteonDevicePtr device = m_device.toStrongRef();
    if (!device)
        return;
    m_refusing = true;
    // During bring-up its steps keep their own tries and pauses.
    if (m_state != 3)
        return;
    reportSilent(device);
    if (!m_probePending)
        scheduleProbe();
}

void InsteonNodeMinder::answered()
{
    InsteonDevicePtr device = m_device.toStrongRef();
    if (!device || !m_silence.isFailing())
        return;
    ++m_probeGeneration;
    m_probePending = false;
    IZandor6* host = m_plm ? m_plm->host() : nullptr;
    if (!m_silence.recover(host, QStringLiteral("Insteon"),
            QStringLiteral("InsteonNodeMinder / device %1 answers again").arg(device->addressText())))
        return;
    m_failedTold = false;
    m_refusing = false;
    emit answeringChanged(device, true);
    // Back after a silence: its values are read again as after its bring-up.
    if (m_state == 3)
        emit initialized(device);
}

void InsteonNodeMinder::scheduleProbe()
{
    InsteonDevicePtr device = m_device.toStrongRef();
    if (!device)
        return;
    const quint64 generation = ++m_probeGeneration;
    m_probePending = true;
    const int pause = m_silence.nextRetryMs();
    qCDebug(lcLinkmodem) << "InsteonNodeMinder::exchangeFailed / asking" << device->addressText()
                         << "again in" << pause << "ms";
    QTimer::singleShot(pause, this, [this, generation] {
        if (generation == m_probeGeneration)
            probe();
    });
}

// The engine query: every device answers it, and it changes nothing at the device.
void InsteonNodeMinder::probe()
{
    m_probePending = false;
    InsteonDevicePtr device = m_device.toStrongRef();
    if (!device || !m_plm || !m_silence.isFailing())
        return;
    QPointer<InsteonNodeMinder> self(this);
    m_plm->getEngine(device->address(), [self](bool ok, uchar) {
        // An answer is seen as it arrives (answered()); a failure as the exchange fails
        // (exchangeFailed()), which asks again later. A modem that cannot be reached asks
        // nothing of the device: the probe waits for the modem's next answer instead.
        if (self && !ok && !self->m_probePending && self->m_plm && !self->m_plm->modemFault().isEmpty())
            self->scheduleProbe();
    });
}

void InsteonNodeMinder::retryState()
{
    ++m_retries;
    InsteonDevicePtr device = m_device.toStrongRef();
    if (!device)
        return;
    // A modem that cannot be reached says nothing about the device.
    if (!m_plm || m_plm->modemFault().isEmpty())
        reportSilent(device);
    const int pause = m_silence.nextRetryMs();
    if (m_retries >= LinkmodemTimings::current().minderTries && !m_failedTold) {
        m_failedTold = true;
        emit failed(device);
    }
    qCDebug(lcLinkmodem) << "InsteonNodeMinder::retryState / asking" << device->addressText() << "again in"
                         << pause << "ms";
    QTimer::singleShot(pause, this, [this] { initializeWorker(); });
}

void InsteonNodeMinder::getEngineWorker()
{
    InsteonDevicePtr device = m_device.toStrongRef();
    if (!device || !m_plm)
        return;
    if (device->engine() >= 0) {
        nextState();
        return;
    }
    QPointer<InsteonNodeMinder> self(this);
    m_plm->getEngine(device->address(), [self](bool ok, uchar engine) {
        if (!self)
            return;
        InsteonDevicePtr device = self->m_device.toStrongRef();
        if (!device)
            return;
        if (ok) {
            device->setEngine(engine);
            self->nextState();
            return;
        }
        qCDebug(lcLinkmodem) << "InsteonNodeMinder::retryState / could not get engine for address "
                             << device->addressText();
        self->retryState();
    });
}

void InsteonNodeMinder::getIdWorker()
{
    InsteonDevicePtr device = m_device.toStrongRef();
    if (!device || !m_plm)
        return;
    QPointer<InsteonNodeMinder> self(this);
    if (device->deviceCat() != 0) {
        if (m_intelligence)
            device->setName(m_intelligence->name(device));
        if (!m_intelligence || !m_intelligence->shouldPing(device)) {
            nextState();
            return;
        }
        m_plm->ping(device->address(), [self](bool ok, IInsteonStateChange*) {
            if (!self)
                return;
            InsteonDevicePtr device = self->m_device.toStrongRef();
            if (!device)
                return;
            if (ok) {
                self->nextState();
                return;
            }
            qCDebug(lcLinkmodem) << "InsteonNodeMinder::getIdWorker / could not ping address "
                                 << device->addressText();
            self->retryState();
        });
        return;
    }
    m_plm->idRequest(device->address(), [self](bool ok, bool, uchar cat, uchar subCat, uchar firmware) {
        if (!self)
            return;
        InsteonDevicePtr device = self->m_device.toStrongRef();
        if (!device)
            return;
        if (ok) {
            device->setCategory(cat, subCat);
            device->setFirmware(firmware);
            if (self->m_intelligence)
                device->setName(self->m_intelligence->name(device));
            self->nextState();
            return;
        }
        qCDebug(lcLinkmodem) << "InsteonNodeMinder::getIdWorker / could not get id for address "
                             << device->addressText();
        self->retryState();
    });
}
