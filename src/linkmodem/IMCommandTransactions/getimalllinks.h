#pragma once

#include "IMCommandTransactions/imcommandtransaction.h"
#include "alllinkrecord.h"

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

    void failed() override;
    void transmit() override;
    void cancel() override;
    bool receiveCommand(IIMCommandPtr command) override;

public slots:
    void restartAfterInterrupt();

private:
    void finish();

    Callback m_callback;
    int m_step = 0; // 0 idle, 1 get-first sent, 2 get-next sent, 3 waiting for a record
    QList<AllLinkRecordPtr> m_records;
    QTimer m_restartTimer;
};
