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

    // Reads the front of a buffer that will not grow (the line has fallen quiet) as the short
    // refusal of a query whose full answer would be longer: its length, or 0 when it is not one.
    virtual int parseRefusal(const QByteArray& frame);

    // The frame reader: takes at most one command from the front of the buffer, removing what
    // it used or discarded; null while the buffer holds no complete command. With `lineQuiet`
    // the caller says that no more bytes have come for a while, so that a query's short refusal
    // is no longer taken for the start of its full answer, and a frame left unfinished is a
    // remnant the reader skips to the next 0x02. `awaitedEcho` is the frame the host sent whose
    // echo (the same bytes and ACK or NAK) is due: found behind a remnant, it is read from there.
    static IIMCommandPtr factory(
        QByteArray& buffer, bool lineQuiet = false, const QByteArray& awaitedEcho = QByteArray());
    // True when the front of the buffer is a query's short refusal or the start of its full
    // answer, and only more bytes or a quiet line can tell which.
    static bool awaitsLineQuiet(const QByteArray& buffer);
    // A new command object for a code of the command set, or null for any other code.
    static IIMCommand* create(quint8 code);
    // The length of the modem's full answer to the host command at the front of the buffer: 0
    // while the bytes cannot tell yet (a send's length follows from its flag byte), -1 when the
    // code is not one the host sends.
    static int answerLength(const QByteArray& buffer);
    // A host command the modem is not ready for comes back as only 0x02, its code and NAK,
    // shorter than its full answer, whose first field may itself be 0x15: only the full answer's
    // shape (its length ending in ACK or NAK) tells them apart. 3 for such a refusal at the front
    // of the buffer, 0 while the bytes cannot tell yet (with `lineQuiet`, a prefix shorter than
    // the full answer is the refusal), -1 when it is no refusal.
    static int shortRefusal(const QByteArray& buffer, bool lineQuiet);

protected:
    // One frame at the front of the buffer, nothing removed: `used` is its length, 0 while it is
    // incomplete, negative when no command starts there.
    static IIMCommandPtr parseFrame(const QByteArray& buffer, bool lineQuiet, int& used);
    // How many bytes at the front are the remnant of a cut message that the next one was glued
    // to (the guide's framing: each message starts with 0x02 and has a fixed length per code),
    // or 0 when the frame at the front stands.
    static int halfFrameBefore(
        const QByteArray& buffer, int used, bool lineQuiet, const QByteArray& awaitedEcho);
    static bool endsBeforeItsTail(const QByteArray& buffer, int used);
    static uchar byteAt(const QByteArray& frame, int index) { return uchar(frame.at(index)); }
    // A query the modem refuses comes back as only what the host sent (0x02, the code) and NAK,
    // shorter than the answer of `answerLength` bytes that an accepted query gets, whose first
    // field may itself be 0x15. Only the full answer's shape tells them apart: `answerLength`
    // bytes ending in ACK or NAK. Returns 3 for a refusal, 0 while the bytes cannot tell yet,
    // -1 when they are no refusal.
    static int queryRefusal(const QByteArray& frame, int answerLength);
    // The same prefix once the line is quiet: 3 when the buffer holds the refusal and less than
    // a full answer, else 0.
    static int quietQueryRefusal(const QByteArray& frame, int answerLength);
};

Q_DECLARE_METATYPE(IIMCommandPtr)
