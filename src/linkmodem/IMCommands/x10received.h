#pragma once

#include "IMCommands/iimcommand.h"

// An X10 message the modem heard on the power line.
class X10Received : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(uchar rawX10 READ rawX10 NOTIFY rawX10Changed)
    Q_PROPERTY(uchar x10Flag READ x10Flag NOTIFY x10FlagChanged)
public:
    static const quint8 Code = 0x52;
    static const int Length = 4;

    enum X10Command {
        X10AllOff = 0,
        X10AllLightsOn = 1,
        X10On = 2,
        X10Off = 3,
        X10Dim = 4,
        X10Bright = 5,
        X10AllLightsOff = 6,
        X10ExtendedCode = 7,
        X10HailRequest = 8,
        X10HailAck = 9,
        X10PresetDim1 = 10,
        X10PresetDim2 = 11,
        X10ExtendedDataTransfer = 12,
        X10StatusOn = 13,
        X10StatusOff = 14,
        X10StatusRequest = 15,
        X10Unknown = 16
    };
    Q_ENUM(X10Command)

    explicit X10Received(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    uchar rawX10() const { return m_rawX10; }
    uchar x10Flag() const { return m_x10Flag; }

signals:
    void rawX10Changed();
    void x10FlagChanged();

public slots:
    char toHouseCode(uchar rawX10);
    int toDeviceCode(uchar rawX10);
    bool isFunction(uchar x10Flag);
    X10Command toCommand(uchar rawX10);

private:
    void setRawX10(uchar value);
    void setX10Flag(uchar value);
    uchar m_rawX10 = 0;
    uchar m_x10Flag = 0;
};
