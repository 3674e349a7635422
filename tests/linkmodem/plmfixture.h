#pragma once

#include "modememulator.h"
#include "modemlink.h"
#include "plm.h"
#include "ptypeer.h"
#include "shared/streamhelpers.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTest>

// Captures the debug lines of the code under test, so tests can count reconnect attempts.
class DebugLines
{
public:
    DebugLines()
    {
        lines().clear();
        s_previous = qInstallMessageHandler(&DebugLines::handler);
    }
    ~DebugLines() { qInstallMessageHandler(s_previous); }
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }
    int count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& line : lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    void clear() { lines().clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        lines().append(message);
        if (type != QtDebugMsg && s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

// A controller on a pseudo-terminal with the emulator playing the modem behind it.
struct SerialModem {
    PtyPeer peer;
    ModemEmulator modem;
    PLM plm;

    explicit SerialModem(const QByteArray& savedState = QByteArray(), IZandor6* host = nullptr,
        InsteonIntelligence* intelligence = nullptr)
        : plm(host, intelligence, savedState, 7)
    {
        modem.attach(&peer);
        plm.setPortname(peer.slaveName());
    }
    bool start()
    {
        QSignalSpy ready(&plm, &PLM::initialized);
        plm.init();
        return ready.wait(5000) && ready.first().first().toBool();
    }
};

inline QByteArray hexBytes(const char* text)
{
    return QByteArray::fromHex(text);
}

// Reads the kind of a modem message.
inline qint32 messageKind(QByteArray message)
{
    qint32 kind = -1;
    *Nortavex::makeStream(message, QIODevice::ReadOnly) >> kind;
    return kind;
}
