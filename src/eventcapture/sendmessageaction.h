#pragma once

#include "zandor/izandoraction.h"

class IZandor6;

namespace Nortavex
{

// "Command Capture": replays one window message (message id, wParam, lParam from the node's text
// fields) to every window of the node's target, sent or posted. A target that names a session
// is replayed by that session's front end.
class SendMessageAction : public IZandorAction
{
public:
    explicit SendMessageAction(IZandor6* host);

    Return triggerCommand(QSharedPointer<CommandNode> node, QSharedPointer<Event> event) override;
    void frontEndTriggerCommand(QSharedPointer<CommandNode> node, QSharedPointer<Event> event,
        const QString& session, const QByteArray& payload) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<BaseNode> node) override;
    void initAction(Action* action, Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

    // A target naming a session is performed by that session's front end: hands the node over
    // and answers true; false when the target names none.
    static bool handOverToSession(
        IZandor6* host, QSharedPointer<CommandNode> node, QSharedPointer<Event> event);
    // Delivers the node's message to each window its target matches.
    static void sendToTarget(QSharedPointer<CommandNode> node);

private:
    IZandor6* m_host;
};

} // namespace Nortavex
