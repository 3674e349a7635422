#include "itlzone.h"

ITLZone::ITLZone(QObject* parent)
    : QObject(parent)
{
}

ITLZone::~ITLZone() = default;

void ITLZone::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged(m_name);
}

QString ITLZone::name() const
{
    return m_name;
}
