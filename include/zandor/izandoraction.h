#pragma once

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

#include "zandor/iqueryinterface.h"

class QWidget;

namespace Nortavex
{
class Action;
class BaseNode;
class CommandNode;
class ConditionalNode;
class Event;
class Target;
} // namespace Nortavex

// One action or condition kind of a device. A node is handled by the action whose
// (actionType, actionSubType) pair equals the node's. A concrete action derives from QObject first.
class IZandorAction : public IQueryInterface
{
public:
    enum Return { Stop = 0, ExplicitReturn = 1, Continue = 2 };

    ~IZandorAction() override = default;

    virtual Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
    {
        Q_UNUSED(node)
        Q_UNUSED(event)
        return Continue;
    }
    virtual void frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
        QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload)
    {
        Q_UNUSED(node)
        Q_UNUSED(event)
        Q_UNUSED(session)
        Q_UNUSED(payload)
    }
    virtual bool testConditional(
        QSharedPointer<Nortavex::ConditionalNode> node, QSharedPointer<Nortavex::Event> event)
    {
        Q_UNUSED(node)
        Q_UNUSED(event)
        return false;
    }
    virtual QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
    {
        Q_UNUSED(parent)
        Q_UNUSED(node)
        return nullptr;
    }
    virtual void initAction(Nortavex::Action* action, Nortavex::Target* target) = 0;
    virtual int actionType() = 0;
    virtual int actionSubType() = 0;
    // "Category/Name"; stores the node kind through nodeType: 3 command, 7 condition.
    virtual QString name(int* nodeType) = 0;
};

typedef QList<QSharedPointer<IZandorAction>> ZandorActionList;

Q_DECLARE_METATYPE(ZandorActionList)
