#pragma once

#include <QObject>

#include "zandor/izandoraction.h"

namespace ZandorTestPlugin
{

class TestDevice;

// Condition "Test/Condition" (sub-type 2): true when the node's first boolean field is "true".
class TestCondition : public QObject, public IZandorAction
{
    Q_OBJECT
public:
    static constexpr int SubType = 2;

    explicit TestCondition(TestDevice* device);

    bool testConditional(
        QSharedPointer<Nortavex::ConditionalNode> node, QSharedPointer<Nortavex::Event> event) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override { return SubType; }
    QString name(int* nodeType) override;

private:
    TestDevice* m_device;
};

} // namespace ZandorTestPlugin
