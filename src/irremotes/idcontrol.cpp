#include "idcontrol.h"

using namespace Nortavex;

IDControl::IDControl(const Control& description, QObject* parent)
    : Control(description, parent)
{
}

void IDControl::assign(const DMObject& other)
{
    const bool toggle = m_toggle;
    Control::assign(other);
    m_toggle = toggle;
}

bool IDControl::toggle()
{
    m_toggle = !m_toggle;
    return m_toggle;
}
