#include "uirtlinkdriver.h"

#include "uirtlinkdefaults.h"
#include "zandor/izandor6.h"

#include <QDebug>
#include <QMutexLocker>

#include "uirtlinklogging.h"
#include <cerrno>
#include <cstring>

namespace
{

const int sendBufferSize = 1024;
const int learnBufferSize = 2048;

} // namespace

UirtlinkDriver::UirtlinkDriver(QObject* parent)
    : QObject(parent)
{
    m_worker = new USBWorker(this);
    m_worker->moveToThread(&m_workerThread);
    connect(&m_workerThread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(this, &UirtlinkDriver::_send, m_worker, &USBWorker::send);
    connect(this, &UirtlinkDriver::_learn, m_worker, &USBWorker::learn);
    connect(m_worker, &USBWorker::sendDone, this, &UirtlinkDriver::sendDone);
    connect(m_worker, &USBWorker::learnDone, this, &UirtlinkDriver::learnDone);
    connect(m_worker, &USBWorker::error, this, &UirtlinkDriver::onError);
    connect(m_worker, &USBWorker::refused, this, &UirtlinkDriver::onRefused);
    m_workerThread.start(QThread::InheritPriority);
    m_retryTimer.setSingleShot(true);
    m_failure.setRetryDelays(
        UirtlinkDefaults::instance().retryIntervalMs, UirtlinkDefaults::instance().longestRetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &UirtlinkDriver::retryToConnect);
    m_watchTimer.setInterval(UirtlinkDefaults::instance().watchMs);
    connect(&m_watchTimer, &QTimer::timeout, this, &UirtlinkDriver::watch);
}

UirtlinkDriver::~UirtlinkDriver()
{
    // A learn in progress is waited for: the library holds the worker's abort flag.
    m_workerThread.quit();
    m_workerThread.wait();
    close();
}

void UirtlinkDriver::setReporting(IZandor6* host, const QString& source)
{
    m_host = host;
    m_source = source;
}

bool UirtlinkDriver::open()
{
    QMutexLocker lock(&m_libraryLock);
    if (m_library) {
        qCDebug(lcUirtlink) << "UirtlinkDriver::init / already open.";
        return true;
    }
    auto library = new QLibrary(UirtlinkDefaults::instance().library());
    if (!library->load()) {
        reportFailure(QStringLiteral(
            "UirtlinkDriver::init / could not load usb-uirt driver. Make sure it is installed."));
        delete library;
        return false;
    }
    m_library = library;
    m_open = reinterpret_cast<decltype(m_open)>(library->resolve("UUIRTOpen"));
    m_close = reinterpret_cast<decltype(m_close)>(library->resolve("UUIRTClose"));
    m_setReceiveCallback
        = reinterpret_cast<decltype(m_setReceiveCallback)>(library->resolve("UUIRTSetReceiveCallback"));
    m_transmit = reinterpret_cast<decltype(m_transmit)>(library->resolve("UUIRTTransmitIR"));
    m_learn = reinterpret_cast<decltype(m_learn)>(library->resolve("UUIRTLearnIR"));
    m_info = reinterpret_cast<decltype(m_info)>(library->resolve("UUIRTGetUUIRTInfo"));
    if (!m_open || !m_close || !m_setReceiveCallback || !m_transmit || !m_learn || !m_info) {
        lock.unlock();
        close();
        return false;
    }
    errno = 0;
    m_handle = m_open();
    if (m_handle == INVALID_HANDLE_VALUE) {
        const int why = errno;
        m_handle = nullptr;
        QString reason;
        if (why == ENODEV)
            reason = QStringLiteral("no USB-UIRT found");
        else if (why == ETIMEDOUT)
            reason = QStringLiteral("no answer from the USB-UIRT");
        else
            reason = QStringLiteral("its port cannot be opened (%1)")
                         .arg(QString::fromLocal8Bit(std::strerror(why)));
        reportFailure(QStringLiteral("UirtlinkDriver::init / UUIRTOpen returned 0: %1.").arg(reason));
        lock.unlock();
        close();
        return false;
    }
    m_setReceiveCallback(m_handle, &UirtlinkDriver::receiveCallback, this);
    lock.unlock();
    m_lost = false;
    m_watchTimer.start();
    if (m_failure.recover(m_host, m_source, QStringLiteral("UirtlinkDriver::init / USB-UIRT found.")))
        emit reachChanged(true, QStringLiteral("UirtlinkDriver::init / USB-UIRT found."));
    emit isAvailableChanged();
    return true;
}

void UirtlinkDriver::reportFailure(const QString& text)
{
    if (m_lost || !m_failure.fail(text, m_host, m_source))
        return;
    qCDebug(lcUirtlink).noquote() << text;
    emit reachChanged(false, text);
}

void UirtlinkDriver::close()
{
    {
        QMutexLocker lock(&m_libraryLock);
        if (m_handle && m_close) {
            m_close(m_handle);
            m_handle = nullptr;
        }
        m_open = nullptr;
        m_close = nullptr;
        m_setReceiveCallback = nullptr;
        m_transmit = nullptr;
        m_learn = nullptr;
        m_info = nullptr;
        if (m_library) {
            m_library->unload();
            delete m_library;
            m_library = nullptr;
        }
    }
    emit isAvailableChanged();
}

void UirtlinkDriver::start()
{
    if (!open())
        m_retryTimer.start(m_failure.nextRetryMs());
}

void UirtlinkDriver::stop()
{
    m_retryTimer.stop();
    m_watchTimer.stop();
    m_lost = false;
    // A stopped driver is not failing: a later start tells its outcome afresh.
    m_failure.recover();
    close();
}

bool UirtlinkDriver::isAvailable() const
{
    return m_handle != nullptr;
}

void UirtlinkDriver::send(const QString& ccf, int repeats)
{
    emit _send(ccf, repeats);
}

void UirtlinkDriver::onRefused(const QString& ccf)
{
    // Never dropped without a word: the user reads which code was not sent and why.
    const QString why = m_failure.reason().isEmpty() ? tr("not connected") : m_failure.reason();
    const QString code = ccf.size() > 40 ? ccf.left(40) + QStringLiteral("...") : ccf;
    if (m_host)
        m_host->log(IZandor6::Error, m_source,
            QStringLiteral("UirtlinkDriver::send / the USB-UIRT cannot send %1: %2").arg(code, why),
            QString(), 0);
}

void UirtlinkDriver::startLearning()
{
    emit _learn();
}

void UirtlinkDriver::abortLearning()
{
    // Not queued: the worker thread is blocked inside the learn call.
    m_worker->setAbort(1);
}

void UirtlinkDriver::retryToConnect()
{
    if (m_handle || open())
        m_retryTimer.stop();
    else
        m_retryTimer.start(m_failure.nextRetryMs());
}

void UirtlinkDriver::onError()
{
    qCDebug(lcUirtlink) << "UirtlinkDriver::error / closing, retrying...";
    // A learn that heard nothing ends so too: only a transceiver that went is the user's news.
    bool there = false;
    {
        QMutexLocker lock(&m_libraryLock);
        UUINFO info;
        there = m_handle && m_info && m_info(m_handle, &info) != 0;
    }
    if (there) {
        close();
        m_retryTimer.start(UirtlinkDefaults::instance().promptRetryMs);
        return;
    }
    lost(QStringLiteral("UirtlinkDriver::onError / the USB-UIRT went away."));
}

void UirtlinkDriver::watch()
{
    // A transmission or learn on the worker holds the library; its own result tells then.
    if (!m_libraryLock.tryLock())
        return;
    UUINFO info;
    const bool gone = m_handle && m_info && m_info(m_handle, &info) == 0;
    m_libraryLock.unlock();
    if (gone)
        lost(QStringLiteral("UirtlinkDriver::watch / the USB-UIRT went away."));
}

void UirtlinkDriver::lost(const QString& text)
{
    m_watchTimer.stop();
    if (!m_lost && m_handle)
        reportFailure(text);
    m_lost = m_lost || m_handle != nullptr;
    close();
    m_failure.resetRetry();
    m_retryTimer.start(UirtlinkDefaults::instance().promptRetryMs);
}

void UirtlinkDriver::receiveCallback(char* text, void* userData)
{
    auto driver = static_cast<UirtlinkDriver*>(userData);
    emit driver->receive(text ? QString::fromUtf8(text) : QString());
}

void UirtlinkDriver::learnProgressCallback(
    unsigned int progress, unsigned int quality, unsigned long carrier, void* userData)
{
    auto driver = static_cast<UirtlinkDriver*>(userData);
    emit driver->learn(progress, quality, carrier);
}

USBWorker::USBWorker(UirtlinkDriver* driver)
    : m_driver(driver)
{
}

void USBWorker::setAbort(int value)
{
    __atomic_store_n(&m_abort, value, __ATOMIC_RELEASE);
}

void USBWorker::abortLearn()
{
    setAbort(1);
}

void USBWorker::send(QString ccf, int repeats)
{
    const QByteArray text = ccf.toLocal8Bit();
    if (text.size() >= sendBufferSize) {
        // The transmit buffer holds no more; refused rather than cut (the device is fine).
        qCDebug(lcUirtlink) << "Uirtlink::send / code too long, not sent.";
        return;
    }
    char buffer[sendBufferSize];
    std::memcpy(buffer, text.constData(), size_t(text.size()));
    buffer[text.size()] = '\0';
    int result;
    {
        QMutexLocker lock(&m_driver->m_libraryLock);
        if (!m_driver->m_transmit) {
            qCDebug(lcUirtlink) << "Uirtlink::send / cannot send, driver not open.";
            emit refused(ccf);
            return;
        }
        const int format = ccf.startsWith(QLatin1Char('R')) ? UUIRTDRV_IRFMT_UUIRT : UUIRTDRV_IRFMT_PRONTO;
        result
            = m_driver->m_transmit(m_driver->m_handle, buffer, format, repeats, 0, nullptr, nullptr, nullptr);
    }
    if (result != 0 || repeats == 0)
        emit sendDone();
    else
        emit error();
}

void USBWorker::learn()
{
    setAbort(0);
    char buffer[learnBufferSize];
    buffer[0] = '\0';
    int result;
    {
        QMutexLocker lock(&m_driver->m_libraryLock);
        if (!m_driver->m_learn) {
            qCDebug(lcUirtlink) << "Uirtlink::learn / cannot learn, driver not open";
            return;
        }
        result = m_driver->m_learn(m_driver->m_handle, UUIRTDRV_IRFMT_PRONTO, buffer,
            &UirtlinkDriver::learnProgressCallback, m_driver, &m_abort, 0, nullptr, nullptr);
    }
    if (result != 0) {
        buffer[learnBufferSize - 1] = '\0';
        emit learnDone(QString::fromUtf8(buffer));
    } else {
        emit learnDone(QString());
        emit error();
    }
}
