#pragma once

#include <QDoubleSpinBox>

namespace Meshlink
{

// A setpoint editor that names its setpoint type in its signal and takes reports of that type
// without sending them back.
class MeshlinkDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    MeshlinkDoubleSpinBox(quint8 setpointType, QWidget* parent = nullptr);
    quint8 setpointType() const { return m_setpointType; }

signals:
    void valueChangedWithType(quint8 type, double value);

public slots:
    void onValueChanged(double value);
    void onValueChangedWithType(quint8 type, double value);

private:
    quint8 m_setpointType;
};

} // namespace Meshlink
