#include "zir1.h"

#include "buttonparser.h"
#include "hardwarerevisionparser.h"
#include "irlearnparser.h"
#include "irreceiver.h"
#include "irsendparser.h"

#include "zircorelogging.h"
#include <QDebug>

ZIR1::ZIR1(const QString& path, const QString& serial, unsigned short release, QObject* parent,
    ZIRHidBackendPtr backend, const ZIRTimings& timings)
    : ZIR(path, serial, parent, backend, timings)
    , m_release(release)
{
    auto receiver = new IRReceiver(this);
    connect(receiver, &IRReceiver::hash, this, &ZIR1::receiveHash);
    connect(receiver, &IRReceiver::raw, this, &ZIR1::receiveRaw);
    addParser(receiver);

    auto buttons = new ButtonParser(this);
    connect(buttons, &ButtonParser::button, this, &ZIR1::button);
    addParser(buttons);

    auto sends = new IRSendParser(this);
    connect(sends, &IRSendParser::sendFinished, this, &ZIR1::_sendFinished);
    addParser(sends);

    auto learner = new IRLearnParser(this);
    connect(learner, &IRLearnParser::received, this, &ZIR1::received);
    addParser(learner);

    auto revision = new HardwareRevisionParser(this);
    connect(revision, &HardwareRevisionParser::revision, this, &ZIR1::onHardwareRevision);
    addParser(revision);
}

ZIR1::~ZIR1()
{
    stopWorker();
}

void ZIR1::learn()
{
    write(QByteArray("\x00\x21", 2));
}

void ZIR1::cancelLearn()
{
    write(QByteArray("\x00\x22", 2));
}

void ZIR1::setKeyboard(uchar k1, uchar k2, uchar k3, uchar k4)
{
    QByteArray report("\x00\x11", 2);
    report.append(char(k1)).append(char(k2)).append(char(k3)).append(char(k4));
    write(report);
}

void ZIR1::getHardwareVersionFromHardware()
{
    // Older firmware does not know the request.
    if (m_release < 16)
        return;
    write(QByteArray("\x00\x30", 2));
}

void ZIR1::receiveRaw(QList<quint16> pulses)
{
    emit receiveIRRaw(serial(), pulses);
}

void ZIR1::receiveHash(QString hash)
{
    emit receiveIRHash(serial(), hash);
}

void ZIR1::button(uchar button, uchar status)
{
    emit buttonPressed(serial(), button, status);
}

void ZIR1::_sendFinished(bool success)
{
    // The next queued code goes out before listeners hear of this one.
    sendNext();
    emit sendFinished(serial(), success);
}

void ZIR1::received(QVector<quint16> pulses, uchar modulation)
{
    emit learnRaw(serial(), pulses, modulation);
}

void ZIR1::onHardwareRevision(uchar revision)
{
    qCDebug(lcZircore) << "onHardwareRevision " << int(revision);
    m_hardwareRevision = revision;
    emit hardwareRevision(serial(), revision);
}
