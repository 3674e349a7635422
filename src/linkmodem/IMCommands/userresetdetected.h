#pragma once

#include "IMCommands/iimcommand.h"

// The modem's set button was held for a factory reset.
class UserResetDetected : public IIMCommand
{
    Q_OBJECT
public:
    static const quint8 Code = 0x55;
    static const int Length = 2;

    explicit UserResetDetected(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;
};
