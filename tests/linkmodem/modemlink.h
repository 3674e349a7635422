#pragma once

#include "IMCommandTransactions/genericlistentransaction.h"
#include "icommandsession.h"
#include "imcommandsession.h"
#include "linkmodemtimings.h"
#include "ptypeer.h"

#include <QSerialPort>
#include <QSignalSpy>

// The two sessions wired to a serial port on a pseudo-terminal the way the modem controller
// wires them, so that session behaviour can be checked byte for byte without the controller's
// own start-up traffic. The test plays the modem on `peer`.
class ModemLink : public QObject
{
public:
    ModemLink()
    {
        port.setPortName(peer.slaveName());
        port.open(QIODevice::ReadWrite);
        connect(&port, &QSerialPort::readyRead, this, [this]() {
            const QByteArray chunk = port.readAll();
            bytesRead += chunk.size();
            buffer.append(chunk);
            while (IIMCommandPtr command = IIMCommand::factory(buffer))
                modem.receiveCommand(command);
        });
        connect(&modem, &IMCommandSession::transmitCommand, this,
            [this](IIMCommandPtr command) { port.write(command->toByteArray()); });
        connect(&devices, &ICommandSession::transmitIMCommand, &modem,
            qOverload<IMCommandTransactionPtr>(&IMCommandSession::send));
        for (int code : { 0x50, 0x51 }) {
            modem.listen(IMCommandTransaction::makePtr(new GenericListenTransaction(
                code,
                [this](IIMCommandPtr command) {
                    devices.receiveCommand(command);
                    return false;
                },
                nullptr)));
        }
    }
    ~ModemLink() override
    {
        devices.clear();
        modem.clear();
    }

    // Waits (event loop) until the port has read `total` bytes since it was opened.
    bool waitForRead(qint64 total, int timeoutMs = 5000)
    {
        while (bytesRead < total) {
            QSignalSpy spy(&port, &QSerialPort::readyRead);
            if (!spy.wait(timeoutMs))
                return false;
        }
        return true;
    }

    PtyPeer peer;
    QSerialPort port;
    qint64 bytesRead = 0;
    QByteArray buffer;
    IMCommandSession modem;
    ICommandSession devices;
};

// Short protocol times for tests; pacing stays as in production so that it can be measured.
inline void useTestTimings()
{
    LinkmodemTimings::reset();
    LinkmodemTimings& timings = LinkmodemTimings::current();
    timings.modemReplyMs = 300;
    timings.modemCommandMs = 300;
    timings.resetReplyMs = 300;
    timings.walkStepMs = 200;
    timings.walkRestartMs = 150;
    timings.deviceReplyMs = 300;
    timings.stateDebounceMs = 100;
    timings.statisticsMs = 400;
    timings.reopenAfterLossMs = 100;
    timings.reopenAfterOpenFailureMs = 250;
    timings.infoRetryMs = 50;
    timings.lineQuietMs = 100;
    timings.modemBusyPauseMs = 30;
    timings.walkEndConfirmMs = 30;
}

// For tests that count the frames a busy modem gets: waits for answers so long that no time-out
// of a loaded machine adds a send of its own.
inline void useGenerousReplyTimes()
{
    LinkmodemTimings& timings = LinkmodemTimings::current();
    timings.modemReplyMs = 5000;
    timings.modemCommandMs = 5000;
    timings.walkStepMs = 5000;
    timings.deviceReplyMs = 5000;
}
