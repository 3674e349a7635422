#pragma once

#include <QObject>

#include "zandor/izandoraction.h"

namespace ZandorTestPlugin
{

class TestDevice;

// Command "Test/Command" (sub-type 1): logs, reports to its device and returns the result
// written as a number in the node's first integer field (continue when there is none). With
// "suspend" there it suspends the run instead and reports the token (0: not suspended).
class TestCommand : public QObject, public IZandorAction
{
    Q_OBJECT
public:
    static constexpr int SubType = 1;

    explicit TestCommand(TestDevice* device);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    void frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
        QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override { return SubType; }
    QString name(int* nodeType) override;
    // A TestCommandEditor on the node (the action editor's working copy).
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;

private:
    TestDevice* m_device;
};

} // namespace ZandorTestPlugin
