#pragma once

#include "IMCommandTransactions/imcommandtransaction.h"
#include "alllinkrecord.h"
#include "insteonaddress.h"

#include <QList>
#include <QTimer>
#include <functional>

// Walks the modem's link table: get-first, then get-next after each record, until the modem
// answers that no further record exists.
class GetIMAllLinks : public IMCommandTransaction
{
    Q_OBJECT
public:
    typedef std::function<void(bool ok, QList<AllLinkRecordPtr> records)> Callback;

    GetIMAllLinks(Callback callback, QObject* parent);

    int step() const { return m_step; }
    // Devices the owner knows: an end that would leave one of them out is asked again for as
    // long as a modem may stay busy, an end that leaves none out only briefly.
    void setKnownAddresses(const QList<InsteonAddress>& addresses) { m_known = addresses; }

    void failed() override;
    void transmit() override;
    void cancel() override;
    bool receiveCommand(IIMCommandPtr command) override;

public slots:
    void restartAfterInterrupt();

private:
    void finish();
    // A busy modem answers a get-first or get-next with the bytes of "no more records": the end
    // counts only when the same question, asked again after a pause, keeps getting the same
    // answer, as many times as a busy spell may last.
    void askAgain();
    // How many times an end answer is asked again before it counts.
    int endConfirms() const;

    Callback m_callback;
    int m_step = 0; // 0 idle, 1 get-first sent, 2 get-next sent, 3 waiting for a record,
                    // 4 and 5 pausing before get-first or get-next is asked again
    int m_endAnswers = 0; // "no more records" answers in a row at this place
    QTimer m_confirmTimer;
    QList<AllLinkRecordPtr> m_records;
    QList<InsteonAddress> m_known;
    QTimer m_restartTimer;
};
