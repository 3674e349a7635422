#include "coreaction.h"

#include "hostprivate.h"

CoreAction::CoreAction(IZandor6* host, int subType, int nodeKind, bool usesPrivate)
    : m_host(host)
    , m_private(usesPrivate ? queryHostPrivate(host) : nullptr)
    , m_subType(subType)
    , m_nodeKind(nodeKind)
{
}

CoreAction::~CoreAction()
{
    if (m_private)
        m_private->deref();
}

void CoreAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int CoreAction::actionType()
{
    return DeviceId;
}

int CoreAction::actionSubType()
{
    return m_subType;
}

QString CoreAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = m_nodeKind;
    return displayName();
}
