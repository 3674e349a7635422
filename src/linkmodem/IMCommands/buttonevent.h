#pragma once

#include "IMCommands/iimcommand.h"

// A button on the modem was tapped or held.
class ButtonEvent : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(Event event READ event NOTIFY eventChanged)
public:
    static const quint8 Code = 0x54;
    static const int Length = 3;

    enum Event {
        SetTapped = 0x02,
        SetPressAndHold = 0x03,
        SetPressAndHoldRelease = 0x04,
        Button2Tapped = 0x12,
        Button2PressAndHold = 0x13,
        Button2PressAndHoldRelease = 0x14,
        Button3Tapped = 0x22,
        Button3PressAndHold = 0x23,
        Button3PressAndHoldRelease = 0x24
    };
    Q_ENUM(Event)

    explicit ButtonEvent(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override { return QByteArray(); }

    Event event() const { return m_event; }

signals:
    void eventChanged();

private:
    Event m_event = Event(0);
};
