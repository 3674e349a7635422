#include "testcondition.h"

#include "shared/conditionalnode.h"
#include "testdevice.h"

namespace ZandorTestPlugin
{

TestCondition::TestCondition(TestDevice* device)
    : m_device(device)
{
}

bool TestCondition::testConditional(
    QSharedPointer<Nortavex::ConditionalNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    if (!node) {
        qDebug("TestCondition::testConditional / no node");
        return false;
    }
    return node->action()->bValue1() == QLatin1String("true");
}

void TestCondition::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(target)
    if (action)
        action->setbValue1(QStringLiteral("true"));
}

int TestCondition::actionType()
{
    return static_cast<int>(TestDevice::DeviceId);
}

QString TestCondition::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 7;
    return tr("Test/Condition");
}

} // namespace ZandorTestPlugin
