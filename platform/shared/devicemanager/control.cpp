#include "shared/control.h"

#include "shared/controldconfig.h"
#include "shared/device.h"
#include "shared/labelcontroldconfig.h"
#include "shared/listdconfig.h"
#include "shared/rangecontroldconfig.h"

#include "enginelogging.h"
#include <QDebug>

namespace Nortavex
{

Control::Control(QObject* parent)
    : DMObject(parent)
{
}

Control::Control(const Control& description, QObject* parent)
    : DMObject(parent)
{
    setId(description.id());
    setName(description.name());
    setInternalId(description.internalId());
    setConfig(description.config());
    m_deviceId = description.m_deviceId;
    m_dtype = description.m_dtype;
    m_dconfig = description.m_dconfig;
    m_value = description.m_value;
    m_sortOrder = description.m_sortOrder;
}

Control::~Control() = default;

void Control::assign(const DMObject& other)
{
    DMObject::assign(other);
    if (auto control = qobject_cast<const Control*>(&other)) {
        setDeviceId(control->deviceId());
        setDtype(control->dtype());
        setDconfig(control->dconfig());
        setSortOrder(control->sortOrder());
        if (m_value != control->value()) {
            m_value = control->value();
            emit valueChanged(id(), type());
        }
    }
}

void Control::setDeviceId(quint64 deviceId)
{
    if (m_deviceId == deviceId)
        return;
    m_deviceId = deviceId;
    emit deviceIdChanged(id(), type());
}

void Control::setDtype(int dtype)
{
    if (m_dtype == dtype)
        return;
    m_dtype = dtype;
    emit dtypeChanged(id(), type());
}

void Control::setDconfig(const QString& dconfig)
{
    if (m_dconfig == dconfig)
        return;
    m_dconfig = dconfig;
    emit dconfigChanged(id(), type());
}

void Control::setSortOrder(int sortOrder)
{
    if (m_sortOrder == sortOrder)
        return;
    m_sortOrder = sortOrder;
    emit sortOrderChanged(id(), type());
}

void Control::setValue(const QString& value)
{
    m_value = value;
}

void Control::setHardwareValue(const QString& value, const QString& sender)
{
    const bool changed = m_value != value;
    m_value = value;
    if (changed)
        emit valueChanged(id(), type());
    emit hardwareValueChanged(id(), value, sender);
}

void Control::requestValueChange(QString value, QString sender)
{
    setHardwareValue(value, sender);
}

ControlDConfig* Control::dConfigFactory() const
{
    ControlDConfig* config = nullptr;
    switch (m_dtype) {
    case LABEL:
        config = new LabelControlDConfig;
        break;
    case RANGE:
        config = new RangeControlDConfig;
        break;
    case LIST:
        config = new ListDConfig;
        break;
    case EDIT:
    case TOGGLE:
    case BUTTON:
    case URL:
    case CCF:
        config = new ControlDConfig;
        break;
    default:
        qCDebug(lcEngine) << "Control::dConfigFactory / unknown control kind" << m_dtype;
        return nullptr;
    }
    // An empty or unreadable text leaves the kind's defaults.
    if (!m_dconfig.isEmpty() && !config->deserialize(m_dconfig))
        qCDebug(lcEngine) << "Control::dConfigFactory / unreadable display configuration of control" << id();
    return config;
}

Device* Control::device() const
{
    return qobject_cast<Device*>(parent());
}

} // namespace Nortavex
