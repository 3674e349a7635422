#pragma once

#include "coreaction.h"

namespace Nortavex
{

class HTTPHandler;

// Sends one GET or POST when its node runs and, when the answer comes, runs the node chosen for
// success (status 200) or for failure.
class HTTPAction : public CoreAction
{
    Q_OBJECT

public:
    HTTPAction(IZandor6* host, HTTPHandler* handler);
    ~HTTPAction() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;

    void requestDone(QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event,
        bool success, int status, QByteArray body);

protected:
    QString displayName() const override;

private:
    HTTPHandler* m_handler;
};

} // namespace Nortavex
