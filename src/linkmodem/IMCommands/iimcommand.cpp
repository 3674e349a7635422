#include "IMCommands/iimcommand.h"
#include "linkmodemlogging.h"

#include "IMCommands/alllinkcleanupfailure.h"
#include "IMCommands/alllinkcleanupstatusreport.h"
#include "IMCommands/alllinkingcompleted.h"
#include "IMCommands/alllinkrecordresponse.h"
#include "IMCommands/buttonevent.h"
#include "IMCommands/cancelalllinking.h"
#include "IMCommands/getalllinkrecordforsender.h"
#include "IMCommands/getfirstalllinkrecord.h"
#include "IMCommands/getimconfiguration.h"
#include "IMCommands/getiminfo.h"
#include "IMCommands/getnextalllinkrecord.h"
#include "IMCommands/insteonextendedreceived.h"
#include "IMCommands/insteonsend.h"
#include "IMCommands/insteonstandardreceived.h"
#include "IMCommands/ledoff.h"
#include "IMCommands/ledon.h"
#include "IMCommands/managealllinkrecords.h"
#include "IMCommands/nak.h"
#include "IMCommands/resetim.h"
#include "IMCommands/rfsleep.h"
#include "IMCommands/sendalllinkcommand.h"
#include "IMCommands/sethostdevicecat.h"
#include "IMCommands/setimconfiguration.h"
#include "IMCommands/setinsteonackmessagebyte.h"
#include "IMCommands/setinsteonackmessagetwobytes.h"
#include "IMCommands/setinsteonnakmessagebyte.h"
#include "IMCommands/startalllinking.h"
#include "IMCommands/userresetdetected.h"
#include "IMCommands/x10received.h"
#include "IMCommands/x10send.h"

#include <QDebug>
#include <QScopedPointer>

IIMCommand::IIMCommand(QObject* parent)
    : QObject(parent)
{
}

int IIMCommand::queryRefusal(const QByteArray& frame, int answerLength)
{
    if (frame.size() < 3)
        return 0;
    if (frame.at(2) != Nak)
        return -1;
    // The refusal alone, or with the next frame already behind it, looks like the start of an
    // answer whose first field is 0x15: wait for as many bytes as the answer has.
    if (frame.size() < answerLength)
        return 0;
    const char last = frame.at(answerLength - 1);
    return last == Ack || last == Nak ? -1 : 3;
}

int IIMCommand::quietQueryRefusal(const QByteArray& frame, int answerLength)
{
    return frame.size() >= 3 && frame.size() < answerLength && frame.at(2) == Nak ? 3 : 0;
}

int IIMCommand::parseRefusal(const QByteArray&)
{
    return 0;
}

IIMCommand* IIMCommand::create(quint8 code)
{
    switch (code) {
    case NAK::Code:
        return new NAK;
    case InsteonStandardReceived::Code:
        return new InsteonStandardReceived;
    case InsteonExtendedReceived::Code:
        return new InsteonExtendedReceived;
    case X10Received::Code:
        return new X10Received;
    case AllLinkingCompleted::Code:
        return new AllLinkingCompleted;
    case ButtonEvent::Code:
        return new ButtonEvent;
    case UserResetDetected::Code:
        return new UserResetDetected;
    case AllLinkCleanupFailure::Code:
        return new AllLinkCleanupFailure;
    case AllLinkRecordResponse::Code:
        return new AllLinkRecordResponse;
    case AllLinkCleanupStatusReport::Code:
        return new AllLinkCleanupStatusReport;
    case GetIMInfo::Code:
        return new GetIMInfo;
    case SendAllLinkCommand::Code:
        return new SendAllLinkCommand;
    case InsteonSend::Code:
        return new InsteonSend;
    case X10Send::Code:
        return new X10Send;
    case StartAllLinking::Code:
        return new StartAllLinking;
    case CancelAllLinking::Code:
        return new CancelAllLinking;
    case SetHostDeviceCat::Code:
        return new SetHostDeviceCat;
    case ResetIM::Code:
        return new ResetIM;
    case SetInsteonACKMessageByte::Code:
        return new SetInsteonACKMessageByte;
    case GetFirstAllLinkRecord::Code:
        return new GetFirstAllLinkRecord;
    case GetNextAllLinkRecord::Code:
        return new GetNextAllLinkRecord;
    case SetIMConfiguration::Code:
        return new SetIMConfiguration;
    case GetAllLinkRecordForSender::Code:
        return new GetAllLinkRecordForSender;
    case LedOn::Code:
        return new LedOn;
    case LedOff::Code:
        return new LedOff;
    case ManageAllLinkRecords::Code:
        return new ManageAllLinkRecords;
    case SetInsteonNAKMessageByte::Code:
        return new SetInsteonNAKMessageByte;
    case SetInsteonACKMessageTwoBytes::Code:
        return new SetInsteonACKMessageTwoBytes;
    case RFSleep::Code:
        return new RFSleep;
    case GetIMConfiguration::Code:
        return new GetIMConfiguration;
    default:
        return nullptr;
    }
}

int IIMCommand::answerLength(const QByteArray& buffer)
{
    if (buffer.size() < 2)
        return 0;
    switch (uchar(buffer.at(1))) {
    case GetIMInfo::Code:
        return 9;
    case InsteonSend::Code:
        if (buffer.size() < 6)
            return 0;
        return (uchar(buffer.at(5)) & 0x10) ? InsteonSend::ExtendedLength : InsteonSend::StandardLength;
    case X10Send::Code:
    case StartAllLinking::Code:
    case SetInsteonACKMessageTwoBytes::Code:
        return 5;
    case SendAllLinkCommand::Code:
    case SetHostDeviceCat::Code:
    case GetIMConfiguration::Code:
        return 6;
    case SetInsteonACKMessageByte::Code:
    case SetIMConfiguration::Code:
    case SetInsteonNAKMessageByte::Code:
        return 4;
    case ManageAllLinkRecords::Code:
        return 12;
    case CancelAllLinking::Code:
    case ResetIM::Code:
    case GetFirstAllLinkRecord::Code:
    case GetNextAllLinkRecord::Code:
    case GetAllLinkRecordForSender::Code:
    case LedOn::Code:
    case LedOff::Code:
    case RFSleep::Code:
        return 3;
    default:
        return -1;
    }
}

int IIMCommand::shortRefusal(const QByteArray& buffer, bool lineQuiet)
{
    if (buffer.size() < 3 || buffer.at(0) != StartOfMessage)
        return 0;
    const int full = answerLength(buffer);
    // A command whose whole answer is three bytes is refused in its normal form.
    if (full < 0 || full == 3 || buffer.at(2) != Nak)
        return -1;
    if (full == 0 || buffer.size() < full)
        return lineQuiet ? 3 : 0;
    const char last = buffer.at(full - 1);
    return last == Ack || last == Nak ? -1 : 3;
}

bool IIMCommand::awaitsLineQuiet(const QByteArray& buffer)
{
    return shortRefusal(buffer, false) == 0 && shortRefusal(buffer, true) > 0;
}

namespace
{
// A frame may end here: the buffer ends, or the next message (0x02) or a bare NAK begins.
bool frameMayEndAt(const QByteArray& buffer, int at)
{
    return at >= buffer.size() || buffer.at(at) == IIMCommand::StartOfMessage
        || buffer.at(at) == IIMCommand::Nak;
}

// The first place after the front where a message of a known code may begin, or -1.
int nextStart(const QByteArray& buffer, int from, int before)
{
    for (int at = qMax(1, from); at < qMin(before, buffer.size()); ++at) {
        if (buffer.at(at) != IIMCommand::StartOfMessage)
            continue;
        if (at + 1 >= buffer.size())
            return at;
        QScopedPointer<IIMCommand> probe(IIMCommand::create(uchar(buffer.at(at + 1))));
        if (probe)
            return at;
    }
    return -1;
}
}

IIMCommandPtr IIMCommand::parseFrame(const QByteArray& buffer, bool lineQuiet, int& used)
{
    used = -1;
    if (buffer.size() < 2 || buffer.at(0) != StartOfMessage)
        return IIMCommandPtr();
    IIMCommandPtr command(create(uchar(buffer.at(1))));
    if (!command)
        return IIMCommandPtr();
    used = 0;
    const int refused = shortRefusal(buffer, lineQuiet);
    if (refused == 0 && buffer.size() >= 3)
        return IIMCommandPtr();
    if (refused > 0) {
        // The command's own reader takes the refusal as an answer of its full length that
        // carries nothing but the closing NAK.
        const bool send = uchar(buffer.at(1)) == InsteonSend::Code;
        const int length = send ? InsteonSend::StandardLength : answerLength(buffer);
        QByteArray answer = buffer.left(2);
        answer.append(QByteArray(length - 3, char(0)));
        answer.append(Nak);
        command->parse(answer);
        used = 3;
        return command;
    }
    used = command->parse(buffer);
    if (used > 0)
        return command;
    if (used < 0)
        return IIMCommandPtr();
    const int refusal = lineQuiet ? command->parseRefusal(buffer) : 0;
    if (refusal <= 0)
        return IIMCommandPtr();
    used = refusal;
    return command;
}

int IIMCommand::halfFrameBefore(
    const QByteArray& buffer, int used, bool lineQuiet, const QByteArray& awaitedEcho)
{
    const int end = used > 0 ? used : buffer.size();
    // The echo of what the host sent, byte for byte, found where the frame at the front would
    // still be reading: that frame is a remnant, the echo is the modem's real answer.
    if (!awaitedEcho.isEmpty()) {
        for (const char close : { Ack, Nak }) {
            const int at = buffer.indexOf(awaitedEcho + close, 1);
            if (at > 0 && at < end)
                return at;
        }
    }
    if (used == 0) {
        // Unfinished when the line fell quiet: the modem sends a message's bytes back to back,
        // so this one was cut off; what follows its next 0x02 is read on its own.
        return lineQuiet ? nextStart(buffer, 1, buffer.size()) : 0;
    }
    if (frameMayEndAt(buffer, used))
        return 0;
    // The frame at the front is followed by bytes no message starts with, while a message that
    // began inside it ends where a message may end: the front was a remnant glued to it.
    for (int at = nextStart(buffer, 1, used); at > 0; at = nextStart(buffer, at + 1, used)) {
        int length = -1;
        parseFrame(buffer.mid(at), lineQuiet, length);
        if (length > 0 && at + length > used && frameMayEndAt(buffer, at + length))
            return at;
    }
    return 0;
}

bool IIMCommand::endsBeforeItsTail(const QByteArray& buffer, int used)
{
    // A frame that fills the buffer exactly while a message begun inside it still runs on: more
    // bytes, or a quiet line, tell whether the front was whole.
    if (used != buffer.size())
        return false;
    for (int at = nextStart(buffer, 1, used); at > 0; at = nextStart(buffer, at + 1, used)) {
        int length = -1;
        parseFrame(buffer.mid(at), false, length);
        if (length == 0)
            return true;
    }
    return false;
}

IIMCommandPtr IIMCommand::factory(QByteArray& buffer, bool lineQuiet, const QByteArray& awaitedEcho)
{
    // A bare NAK (no start byte) says the modem did not take the last command; it is only
    // recognised at the front of a call, inside the search loop it is noise like any byte.
    if (!buffer.isEmpty() && buffer.at(0) == Nak) {
        buffer.remove(0, 1);
        return IIMCommandPtr(new NAK);
    }
    while (buffer.size() >= 2) {
        if (buffer.at(0) != StartOfMessage) {
            qCDebug(lcLinkmodem)
                << "IIMCommand::factory / message did not start with SOM marker, attempting to sync.";
            buffer.remove(0, 1);
            continue;
        }
        QScopedPointer<IIMCommand> known(create(uchar(buffer.at(1))));
        if (!known) {
            qCDebug(lcLinkmodem).noquote()
                << "IIMCommand::factory / unknown message arrived, attempting resync : "
                << QString::fromLatin1(buffer.toHex());
            buffer.remove(0, 1);
            continue;
        }
        int used = -1;
        IIMCommandPtr command = parseFrame(buffer, lineQuiet, used);
        if (used < 0) {
            qCDebug(lcLinkmodem) << "IIMCommand::factory / message parser failed, trying to resync.";
            buffer.remove(0, 1);
            continue;
        }
        const int half = halfFrameBefore(buffer, used, lineQuiet, awaitedEcho);
        if (half > 0) {
            qCDebug(lcLinkmodem).noquote() << "IIMCommand::factory / half frame dropped:"
                                           << QString::fromLatin1(buffer.left(half).toHex());
            buffer.remove(0, half);
            continue;
        }
        if (used == 0 || (!lineQuiet && endsBeforeItsTail(buffer, used)))
            return IIMCommandPtr();
        buffer.remove(0, used);
        return command;
    }
    return IIMCommandPtr();
}
