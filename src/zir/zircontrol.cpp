#include "zircontrol.h"

ZIRControl::ZIRControl(const Nortavex::Control& description, QObject* parent)
    : Nortavex::Control(description, parent)
{
}

bool ZIRControl::nextToggle()
{
    m_toggle = !m_toggle;
    return m_toggle;
}
