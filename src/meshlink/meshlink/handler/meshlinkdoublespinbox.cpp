#include "meshlinkdoublespinbox.h"

namespace Meshlink
{

MeshlinkDoubleSpinBox::MeshlinkDoubleSpinBox(quint8 setpointType, QWidget* parent)
    : QDoubleSpinBox(parent)
    , m_setpointType(setpointType)
{
    connect(this, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        &MeshlinkDoubleSpinBox::onValueChanged);
}

void MeshlinkDoubleSpinBox::onValueChanged(double value)
{
    emit valueChangedWithType(m_setpointType, value);
}

void MeshlinkDoubleSpinBox::onValueChangedWithType(quint8 type, double value)
{
    if (type != m_setpointType)
        return;
    blockSignals(true);
    setValue(value);
    blockSignals(false);
}

} // namespace Meshlink
