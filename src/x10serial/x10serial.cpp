#include "x10serial.h"

#include "powerfailuretransaction.h"
#include "powerlineeventtransaction.h"
#include "shared/singleshot.h"
#include "transmittransaction.h"

#include <QDebug>

Q_LOGGING_CATEGORY(x10serialLog, "zandor.x10serial")

X10serial::X10serial(const QString& portName, QObject* parent)
    : X10serial(portName, X10serialTimings(), parent)
{
}

X10serial::X10serial(const QString& portName, const X10serialTimings& timings, QObject* parent)
    : QObject(parent)
    , m_name(portName)
    , m_timings(timings)
    , m_port(this)
    , m_watchdog(this)
    , m_queueExpiry(this)
    , m_reopen(this)
    , m_failure(timings.reopenMs, timings.longestReopenMs)
{
    qRegisterMetaType<X10Defs::X10Function>("X10Defs::X10Function");
    connect(&m_port, &QSerialPort::readyRead, this, &X10serial::onDataAvailable);
    connect(&m_port, &QSerialPort::aboutToClose, this, &X10serial::onClosed);
    connect(&m_port, &QSerialPort::errorOccurred, this, &X10serial::onError);
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &X10serial::onWatchdog);
    m_queueExpiry.setSingleShot(true);
    connect(&m_queueExpiry, &QTimer::timeout, this, &X10serial::expireQueued);
    m_reopen.setSingleShot(true);
    connect(&m_reopen, &QTimer::timeout, this, &X10serial::attemptOpen);
    m_transmit = [this](const QByteArray& bytes) { transmitData(bytes); };
    m_done = [this] { transactionDone(); };
}

X10serial::~X10serial()
{
    if (m_port.isOpen()) {
        m_closing = true;
        m_port.close();
    }
}

void X10serial::open()
{
    m_port.setPortName(m_name);
    m_wanted = true;
    attemptOpen();
}

void X10serial::setReporting(IZandor6* host, const QString& source)
{
    m_host = host;
    m_source = source;
}

void X10serial::attemptOpen()
{
    if (m_port.isOpen())
        return;
    if (m_port.open(QIODevice::ReadWrite)) {
        m_queueExpiry.stop();
        m_failure.resetRetry();
        m_openError.clear();
        emit opened();
        m_port.setBaudRate(QSerialPort::Baud4800, QSerialPort::AllDirections);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setStopBits(QSerialPort::OneStop);
        if (m_cannotOpen)
            reachable(QStringLiteral("X10serial::open / %1: the port is open again.").arg(m_name));
        // Commands given while the port was closed go out now, not only at the next command.
        checkQueue();
        return;
    }
    m_cannotOpen = true;
    m_openError = m_port.errorString();
    // A lost port that is still away is the one fault already told, not a new one per attempt.
    if (!m_lost)
        unreachable(QStringLiteral("X10serial::open / %1: the port cannot be opened (%2).")
                        .arg(m_name, m_port.errorString()));
    // Slower and slower while the port stays away; each failed attempt is reported only when
    // its reason changes.
    m_reopen.start(m_failure.nextRetryMs());
}

void X10serial::reopenPromptly()
{
    if (!m_wanted || m_closing || m_port.isOpen())
        return;
    // A command waits for the port: try at once and then soon, not at the end of a long delay
    // that the port's absence has grown to.
    if (m_reopen.isActive() && m_reopen.remainingTime() <= m_timings.promptReopenMs)
        return;
    m_failure.resetRetry();
    m_reopen.start(0);
}

void X10serial::reachable(const QString& text)
{
    m_cannotOpen = false;
    m_lost = false;
    m_noAnswer = false;
    if (m_failure.recover(m_host, m_source, text))
        emit reachChanged(true, text);
}

void X10serial::unreachable(const QString& reason)
{
    if (m_failure.fail(reason, m_host, m_source))
        emit reachChanged(false, reason);
}

void X10serial::onClosed()
{
    emit closed();
    if (m_closing)
        return;
    m_failure.resetRetry();
    m_reopen.start(m_timings.promptReopenMs);
    // Commands still waiting must not outlast the time-out while the port is away.
    QMetaObject::invokeMethod(this, &X10serial::scheduleQueueExpiry, Qt::QueuedConnection);
}

void X10serial::onError(QSerialPort::SerialPortError error)
{
    // An unplugged adapter reports a resource error (or, where the line ends like a file, a read
    // or write error) but never closes by itself; closing here lets the usual reopen attempts
    // bring it back. The user reads of the loss now, not at the first failed reopen.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError
        && error != QSerialPort::WriteError)
        return;
    if (!m_port.isOpen())
        return;
    // On removal the port's own text is whatever the last call left in errno ("File exists",
    // "Inappropriate ioctl for device"): it would mislead.
    const QString why = error == QSerialPort::ResourceError ? tr("the device is gone")
        : error == QSerialPort::ReadError                   ? tr("the device cannot be read")
                                                            : tr("the device cannot be written");
    qCDebug(x10serialLog).noquote() << "X10serial::onError /" << m_name << "lost:" << why;
    m_cannotOpen = true;
    m_lost = true;
    m_openError = why;
    unreachable(QStringLiteral("X10serial::onError / %1: the port was lost (%2).").arg(m_name, why));
    // What was on the line when it went cannot be answered any more.
    if (m_current)
        dropCurrent(tr("the port %1 was lost (%2)").arg(m_name, why));
    m_port.close();
}

void X10serial::onDataAvailable()
{
    bool heard = false;
    while (m_port.isOpen() && m_port.bytesAvailable() > 0) {
        const QByteArray bytes = m_port.readAll();
        qCDebug(x10serialLog).noquote() << "X10serial::onDataAvailable /" << bytes.toHex(' ');
        m_buffer.append(bytes);
        heard = true;
    }
    process();
    if (heard && m_noAnswer)
        reachable(
            QStringLiteral("X10serial::onDataAvailable / %1: the interface answers again.").arg(m_name));
}

bool X10serial::currentHung() const
{
    return m_current && m_current->age() > m_timings.hungMs;
}

void X10serial::dropCurrent(const QString& why)
{
    QSharedPointer<ITransaction> dropped;
    dropped.swap(m_current);
    m_watchdog.stop();
    failLater(dropped, why);
}

void X10serial::failLater(const QSharedPointer<ITransaction>& transaction, const QString& why)
{
    if (auto transmit = transaction.dynamicCast<TransmitTransaction>()) {
        if (auto callback = transmit->callback()) {
            transmit->setCallback(nullptr);
            // Posted, so a failure never reaches a script or an action inside its own command call.
            Nortavex::SingleShot::singleShot(
                0,
                [this, callback, why] {
                    m_failureReason = why;
                    callback(false);
                    m_failureReason.clear();
                },
                this);
        }
    }
}

void X10serial::process()
{
    if (m_buffer.isEmpty())
        return;
    bool cleared = false;
    if (m_current) {
        if (!currentHung()) {
            QSharedPointer<ITransaction> hold = m_current;
            hold->receive(m_buffer);
            return;
        }
        qCDebug(x10serialLog) << "X10serial::process / hung transmission cleared.";
        dropCurrent(tr("no answer from the interface on %1").arg(m_name));
        cleared = true;
    }
    const quint8 first = quint8(m_buffer.at(0));
    if (first == 0x5A) {
        auto* poll = new PowerlineEventTransaction;
        QSharedPointer<ITransaction> t(poll);
        connect(poll, &PowerlineEventTransaction::brightReceived, this, &X10serial::brightReceived);
        connect(poll, &PowerlineEventTransaction::commandReceived, this, &X10serial::commandReceived);
        connect(poll, &PowerlineEventTransaction::dimReceived, this, &X10serial::dimReceived);
        m_current = t;
        t->startClock();
        m_watchdog.start(m_timings.watchdogMs);
        t->start(m_transmit, m_done);
        t->receive(m_buffer);
    } else if (first == 0xA5) {
        QSharedPointer<ITransaction> t(new PowerFailureTransaction(m_timings.now));
        m_current = t;
        t->startClock();
        m_watchdog.start(m_timings.watchdogMs);
        t->start(m_transmit, m_done);
        t->receive(m_buffer);
    } else {
        qCDebug(x10serialLog) << "X10serial::process / garbage on line:" << int(first);
        m_buffer.remove(0, 1);
    }
    if (cleared)
        checkQueue();
}

void X10serial::queueTransaction(QSharedPointer<ITransaction> transaction)
{
    transaction->startQueueClock();
    m_queue.append(transaction);
    checkQueue();
    scheduleQueueExpiry();
    reopenPromptly();
}

void X10serial::scheduleQueueExpiry()
{
    // Only a closed port lets commands wait unbounded; on an open one the hung check ends each.
    if (m_port.isOpen() || m_queue.isEmpty()) {
        m_queueExpiry.stop();
        return;
    }
    if (!m_queueExpiry.isActive())
        m_queueExpiry.start(int(qMax<qint64>(1, m_timings.hungMs - m_queue.first()->queueAge() + 1)));
}

void X10serial::expireQueued()
{
    if (m_port.isOpen())
        return;
    while (!m_queue.isEmpty() && m_queue.first()->queueAge() > m_timings.hungMs) {
        qCDebug(x10serialLog).noquote()
            << "X10serial::expireQueued /" << m_name << "is not open, command dropped.";
        failLater(m_queue.takeFirst(),
            m_openError.isEmpty() ? tr("the port %1 is not open").arg(m_name)
                                  : tr("the port %1 is not open (%2)").arg(m_name, m_openError));
    }
    scheduleQueueExpiry();
}

void X10serial::checkQueue()
{
    if (m_current) {
        if (!currentHung())
            return;
        qCDebug(x10serialLog) << "X10serial::checkQueue / hung transmission cleared.";
        // Nothing came from the interface for the whole time a command waited for its answer.
        if (m_current.dynamicCast<TransmitTransaction>()) {
            m_noAnswer = true;
            unreachable(
                QStringLiteral("X10serial::checkQueue / %1: no answer from the interface.").arg(m_name));
        }
        dropCurrent(tr("no answer from the interface on %1").arg(m_name));
        return;
    }
    if (!m_port.isOpen() || m_queue.isEmpty())
        return;
    QSharedPointer<ITransaction> t = m_queue.takeFirst();
    m_current = t;
    t->startClock();
    m_watchdog.start(m_timings.watchdogMs);
    t->start(m_transmit, m_done);
}

void X10serial::onWatchdog()
{
    if (!m_current)
        return;
    if (!currentHung()) {
        m_watchdog.start(qMax<qint64>(1, m_timings.hungMs - m_current->age() + 1));
        return;
    }
    checkQueue();
    // The clearing leaves the engine idle; the next command waits for the following check.
    checkQueue();
}

void X10serial::transmitData(const QByteArray& bytes)
{
    qCDebug(x10serialLog).noquote() << "X10serial::transmitData /" << bytes.toHex(' ');
    if (m_port.isOpen())
        m_port.write(bytes);
}

void X10serial::transactionDone()
{
    m_current.clear();
    m_watchdog.stop();
    checkQueue();
}

bool X10serial::send(char house, quint8 unit, quint8 dims, X10Defs::X10Function f, Callback callback)
{
    QSharedPointer<TransmitTransaction> t(new TransmitTransaction);
    t->setCallback(std::move(callback));
    if (!t->addCommand(house, unit, dims, f))
        return false;
    queueTransaction(t);
    return true;
}

bool X10serial::on(char house, quint8 unit, Callback callback)
{
    return send(house, unit, 0, X10Defs::On, std::move(callback));
}

bool X10serial::off(char house, quint8 unit, Callback callback)
{
    return send(house, unit, 0, X10Defs::Off, std::move(callback));
}

bool X10serial::dim(char house, quint8 unit, quint8 steps, Callback callback)
{
    return send(house, unit, steps, X10Defs::Dim, std::move(callback));
}

bool X10serial::bright(char house, quint8 unit, quint8 steps, Callback callback)
{
    return send(house, unit, steps, X10Defs::Bright, std::move(callback));
}

bool X10serial::allUnitsOff(char house, Callback callback)
{
    return send(house, 0, 0, X10Defs::AllOff, std::move(callback));
}

bool X10serial::allLightsOn(char house, Callback callback)
{
    return send(house, 0, 0, X10Defs::AllLightsOn, std::move(callback));
}

bool X10serial::allLightsOff(char house, Callback callback)
{
    return send(house, 0, 0, X10Defs::AllLightsOff, std::move(callback));
}

bool X10serial::hail(char house, quint8 unit, Callback callback)
{
    return send(house, unit, 0, X10Defs::HailRequest, std::move(callback));
}

bool X10serial::deviceStatus(char house, quint8 unit, Callback callback)
{
    return send(house, unit, 0, X10Defs::StatusRequest, std::move(callback));
}

bool X10serial::sendBinary(const QByteArray& packet, Callback callback)
{
    QSharedPointer<TransmitTransaction> t(new TransmitTransaction);
    t->setCallback(std::move(callback));
    t->addRaw(packet);
    queueTransaction(t);
    return true;
}
