#include "IMCommands/buttonevent.h"

ButtonEvent::ButtonEvent(QObject* parent)
    : IIMCommand(parent)
{
}

int ButtonEvent::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    const Event event = Event(byteAt(frame, 2));
    if (event != m_event) {
        m_event = event;
        emit eventChanged();
    }
    return Length;
}
