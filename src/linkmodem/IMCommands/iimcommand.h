#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

class IIMCommand;
typedef QSharedPointer<IIMCommand> IIMCommandPtr;

// One framed command of the modem's serial protocol: 0x02, the code, the fixed fields; host
// commands come back as an echo with an ACK (0x06) or NAK (0x15) byte appended.
class IIMCommand : public QObject
{
    Q_OBJECT
public:
    static const char StartOfMessage = 0x02;
    static const char Ack = 0x06;
    static const char Nak = 0x15;

    explicit IIMCommand(QObject* parent = nullptr);

    virtual quint8 code() const = 0;
    // Reads the fields from a buffer starting with 0x02 and the code: the frame's length,
    // 0 while the frame is incomplete (nothing changed), negative when it cannot be this command.
    virtual int parse(const QByteArray& frame) = 0;
    // The frame to send; empty for commands only the modem sends.
    virtual QByteArray toByteArray() const = 0;

    // The frame reader: takes at most one command from the front of the buffer, removing what
    // it used or discarded; null while the buffer holds no complete command.
    static IIMCommandPtr factory(QByteArray& buffer);
    // A new command object for a code of the command set, or null for any other code.
    static IIMCommand* create(quint8 code);

protected:
    static uchar byteAt(const QByteArray& frame, int index) { return uchar(frame.at(index)); }
    // A query the modem refuses comes back as only what the host sent (0x02, the code) and NAK,
    // shorter than the answer of `answerLength` bytes that an accepted query gets. Returns 3 for
    // such a refusal, 0 while the bytes cannot tell yet, -1 when they are no refusal.
    static int queryRefusal(const QByteArray& frame, int answerLength);
};

Q_DECLARE_METATYPE(IIMCommandPtr)
