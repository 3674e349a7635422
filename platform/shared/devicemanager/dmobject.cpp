#include "shared/dmobject.h"

namespace Nortavex
{

DMObject::DMObject(QObject* parent)
    : QObject(parent)
{
}

DMObject::~DMObject() = default;

DMObject::Type DMObject::type() const
{
    return NONE;
}

void DMObject::setId(quint64 id)
{
    m_id = id;
}

void DMObject::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged(m_id, type());
}

void DMObject::setInternalId(const QString& internalId)
{
    if (m_internalId == internalId)
        return;
    m_internalId = internalId;
    emit internalIdChanged(m_id, type());
}

void DMObject::setConfig(const QString& config)
{
    if (m_config == config)
        return;
    m_config = config;
    emit configChanged(m_id, type());
}

void DMObject::assign(const DMObject& other)
{
    setId(other.id());
    setName(other.name());
    setInternalId(other.internalId());
    setConfig(other.config());
}

} // namespace Nortavex
