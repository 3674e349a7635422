#pragma once

#include "iwinaction.h"

// "Flow Control/Wait": stops the macro and resumes it at the next node once the target's window
// exists or the time-out has passed.
class WaitActionEx : public IWinAction
{
    Q_OBJECT

public:
    explicit WaitActionEx(IZandor6* host);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    void frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
        QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

    // 1 when a waiter was started, 2 when there is nothing to wait for.
    int wait(QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event);

public slots:
    void inbound(QByteArray message) override;
};
