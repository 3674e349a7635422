#pragma once

#include "IMCommands/iimcommand.h"
#include "alllinkrecord.h"

// One record of the modem's link table, in answer to get-first or get-next.
class AllLinkRecordResponse : public IIMCommand
{
    Q_OBJECT
public:
    static const quint8 Code = 0x57;
    static const int Length = 10;

    explicit AllLinkRecordResponse(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override { return QByteArray(); }

    AllLinkRecord* record() { return &m_record; }
    const AllLinkRecord* record() const { return &m_record; }

private:
    AllLinkRecord m_record;
};
