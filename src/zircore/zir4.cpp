#include "zir4.h"

#include "irsendparser.h"

ZIR4::ZIR4(const QString& path, const QString& serial, QObject* parent, ZIRHidBackendPtr backend,
    const ZIRTimings& timings)
    : ZIR(path, serial, parent, backend, timings)
{
    auto sends = new IRSendParser(this);
    connect(sends, &IRSendParser::sendFinished, this, &ZIR4::_sendFinished);
    addParser(sends);
}

ZIR4::~ZIR4()
{
    stopWorker();
}

void ZIR4::_sendFinished(bool success)
{
    sendNext();
    emit sendFinished(serial(), success);
}
