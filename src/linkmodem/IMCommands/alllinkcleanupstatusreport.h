#pragma once

#include "IMCommands/iimcommand.h"

// End of the modem's own clean-up of a group command.
class AllLinkCleanupStatusReport : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(uchar status READ status NOTIFY statusChanged)
public:
    static const quint8 Code = 0x58;
    static const int Length = 3;

    explicit AllLinkCleanupStatusReport(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    uchar status() const { return m_status; }

signals:
    void statusChanged();

private:
    void setStatus(uchar value);
    uchar m_status = 0;
};
