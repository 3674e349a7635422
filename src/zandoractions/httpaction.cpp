#include "httpaction.h"

#include "httpactionframe.h"
#include "httphandler.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "zandor/izandor6.h"

#include <QPointer>

namespace Nortavex
{

HTTPAction::HTTPAction(IZandor6* host, HTTPHandler* handler)
    : CoreAction(host, 51)
    , m_handler(handler)
{
}

HTTPAction::~HTTPAction() = default;

void HTTPAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(target)
    if (action)
        action->setiValue3(QStringLiteral("GET"));
}

IZandorAction::Return HTTPAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    if (!node || !m_handler)
        return Continue;
    Nortavex::Action* action = node->action();
    // The request may end after the device dropped its actions: then nothing is run.
    QPointer<HTTPAction> self(this);
    auto completion = [self, node, event](bool success, int status, QByteArray body) {
        if (self && !self->dropped())
            self->requestDone(node, event, success, status, body);
    };
    const int timeout = action->bValue1().toInt(nullptr, 10);
    if (action->iValue3() == QLatin1String("GET"))
        m_handler->get(action->sValue1(), completion, timeout, action->iValue1(), action->iValue2(), {});
    if (action->iValue3() == QLatin1String("POST"))
        m_handler->post(action->sValue1(), action->sValue2().toUtf8(), action->sValue3(), completion, timeout,
            action->iValue1(), action->iValue2(), {});
    return Continue;
}

void HTTPAction::requestDone(QSharedPointer<Nortavex::CommandNode> node,
    QSharedPointer<Nortavex::Event> event, bool success, int status, QByteArray body)
{
    Q_UNUSED(body)
    if (!m_host || !node)
        return;
    Nortavex::Action* action = node->action();
    const bool ok = success && status == 200;
    const QString fileId = ok ? action->fileGUID1() : action->fileGUID2();
    const quint64 nodeId = ok ? action->lValue1() : action->lValue2();
    if (fileId.isEmpty())
        return;
    bool found = false;
    m_host->triggerNode(fileId, nodeId, event, &found);
    if (!found)
        m_host->log(
            IZandor6::Error, QStringLiteral("HTTPAction"), QStringLiteral("Could not find error node"), node);
}

QWidget* HTTPAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto command = nodeAs<Nortavex::CommandNode>(node, "HTTPAction::createUI / not a command node.");
    if (!command)
        return nullptr;
    return new HTTPActionFrame(m_host, command, parent);
}

QString HTTPAction::displayName() const
{
    return tr("Network/HTTP Request");
}

} // namespace Nortavex
