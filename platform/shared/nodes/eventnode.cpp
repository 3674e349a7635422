#include "shared/eventnode.h"

namespace Nortavex
{

EventNode::EventNode(QObject* parent)
    : BaseNode(EventNodeType, parent)
{
}

void EventNode::setDevice(qint64 device)
{
    if (m_device == device)
        return;
    m_device = device;
    reportChange();
}

void EventNode::setEventString(const QString& eventString)
{
    if (m_eventString == eventString)
        return;
    m_eventString = eventString;
    reportChange();
}

void EventNode::setUseRegExp(bool useRegExp)
{
    if (m_useRegExp == useRegExp)
        return;
    m_useRegExp = useRegExp;
    reportChange();
}

void EventNode::setAntiRepeat(int antiRepeat)
{
    if (m_antiRepeat == antiRepeat)
        return;
    m_antiRepeat = antiRepeat;
    reportChange();
}

void EventNode::setInvert(bool invert)
{
    if (m_invert == invert)
        return;
    m_invert = invert;
    reportChange();
}

void EventNode::setKeyMod(int keyMod)
{
    if (m_keyMod == keyMod)
        return;
    m_keyMod = keyMod;
    reportChange();
}

void EventNode::copyContent(const BaseNode& other)
{
    const auto& o = static_cast<const EventNode&>(other);
    m_device = o.m_device;
    m_eventString = o.m_eventString;
    m_useRegExp = o.m_useRegExp;
    m_antiRepeat = o.m_antiRepeat;
    m_invert = o.m_invert;
    m_keyMod = o.m_keyMod;
}

} // namespace Nortavex
