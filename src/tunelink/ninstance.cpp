#include "ninstance.h"

namespace Nortavex
{

NInstance::NInstance(const QString& host, const QString& kindName, quint16 port, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_kindName(kindName)
    , m_port(port)
{
}

} // namespace Nortavex
