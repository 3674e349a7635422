#pragma once

#include "IMCommands/iimcommand.h"
#include "insteonaddress.h"

// A device did not answer the clean-up of a group command.
class AllLinkCleanupFailure : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(uchar group READ group NOTIFY groupChanged)
public:
    static const quint8 Code = 0x56;
    static const int Length = 7;

    explicit AllLinkCleanupFailure(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    uchar group() const { return m_group; }
    InsteonAddress address() const { return m_address; }

signals:
    void groupChanged();

private:
    void setGroup(uchar value);
    uchar m_group = 0;
    InsteonAddress m_address;
};
