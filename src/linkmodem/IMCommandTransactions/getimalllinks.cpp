#include "IMCommandTransactions/getimalllinks.h"

#include "IMCommands/alllinkrecordresponse.h"
#include "IMCommands/getfirstalllinkrecord.h"
#include "IMCommands/getnextalllinkrecord.h"
#include "linkmodemtimings.h"

namespace
{
const quint8 CodeLinkingCompleted = 0x53;
const quint8 CodeUserReset = 0x55;
} // namespace

GetIMAllLinks::GetIMAllLinks(Callback callback, QObject* parent)
    : IMCommandTransaction(1, parent)
    , m_callback(std::move(callback))
{
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &GetIMAllLinks::restartAfterInterrupt);
    m_confirmTimer.setSingleShot(true);
    connect(&m_confirmTimer, &QTimer::timeout, this, &GetIMAllLinks::askAgain);
}

void GetIMAllLinks::failed()
{
    stopTimeout();
    m_confirmTimer.stop();
    Callback callback = m_callback;
    if (callback)
        callback(false, QList<AllLinkRecordPtr>());
    emit done(this);
}

void GetIMAllLinks::transmit()
{
    m_confirmTimer.stop();
    startTimeout(LinkmodemTimings::current().walkStepMs);
    m_records.clear();
    m_endAnswers = 0;
    m_step = 1;
    emit transmitCommand(IIMCommandPtr(new GetFirstAllLinkRecord));
}

void GetIMAllLinks::cancel()
{
    stopTimeout();
    m_confirmTimer.stop();
    m_restartTimer.stop();
    Callback callback = m_callback;
    m_callback = nullptr;
    if (callback)
        callback(false, QList<AllLinkRecordPtr>());
}

bool GetIMAllLinks::receiveCommand(IIMCommandPtr command)
{
    if (IMCommandTransaction::receiveCommand(command))
        return true;
    if (!command)
        return false;
    const quint8 code = command->code();
    if ((code == GetFirstAllLinkRecord::Code && m_step == 1)
        || (code == GetNextAllLinkRecord::Code && m_step == 2)) {
        auto echo = qSharedPointerDynamicCast<NakAck>(command);
        if (echo && echo->ack()) {
            m_step = 3;
            m_endAnswers = 0;
            startTimeout(LinkmodemTimings::current().walkStepMs);
        } else if (m_endAnswers++ < endConfirms()) {
            stopTimeout();
            m_step = code == GetFirstAllLinkRecord::Code ? 4 : 5;
            m_confirmTimer.start(LinkmodemTimings::current().walkEndConfirmMs);
        } else {
            m_step = 0;
            finish();
        }
        return true;
    }
    if (code == AllLinkRecordResponse::Code && m_step == 3) {
        auto response = qSharedPointerDynamicCast<AllLinkRecordResponse>(command);
        startTimeout(LinkmodemTimings::current().walkStepMs);
        m_records.append(AllLinkRecordPtr(new AllLinkRecord(*response->record(), nullptr)));
        m_step = 2;
        emit transmitCommand(IIMCommandPtr(new GetNextAllLinkRecord));
        return true;
    }
    // What the modem passes on at any time (device messages, X10, button events, clean-up
    // reports) is handled beside the walk; a repeated echo or record is ignored.
    if (code != CodeLinkingCompleted && code != CodeUserReset)
        return code == GetFirstAllLinkRecord::Code || code == GetNextAllLinkRecord::Code
            || code == AllLinkRecordResponse::Code;
    // The table changed under the walk (a linking, a reset at the modem): it starts over from
    // the first record a little later.
    stopTimeout();
    m_confirmTimer.stop();
    m_step = 0;
    m_restartTimer.start(LinkmodemTimings::current().walkRestartMs);
    return false;
}

void GetIMAllLinks::askAgain()
{
    if (m_step != 4 && m_step != 5)
        return;
    startTimeout(LinkmodemTimings::current().walkStepMs);
    if (m_step == 4) {
        m_step = 1;
        emit transmitCommand(IIMCommandPtr(new GetFirstAllLinkRecord));
    } else {
        m_step = 2;
        emit transmitCommand(IIMCommandPtr(new GetNextAllLinkRecord));
    }
}

void GetIMAllLinks::restartAfterInterrupt()
{
    transmit();
}

void GetIMAllLinks::finish()
{
    stopTimeout();
    m_confirmTimer.stop();
    Callback callback = m_callback;
    if (callback)
        callback(true, m_records);
    emit done(this);
}

int GetIMAllLinks::endConfirms() const
{
    for (const InsteonAddress& address : m_known) {
        bool listed = false;
        for (const AllLinkRecordPtr& record : m_records)
            listed = listed || *record->address() == address;
        if (!listed)
            return qMax(LinkmodemTimings::current().walkEndConfirms,
                LinkmodemTimings::current().walkEndConfirmsLosingDevice);
    }
    return LinkmodemTimings::current().walkEndConfirms;
}
