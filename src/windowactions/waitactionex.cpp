#include "waitactionex.h"

#include "actionvalues.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "shared/zdltree.h"
#include "targetxandydlg.h"
#include "waitaction.h"
#include "zandor/izandor6.h"
#include "zandor/izandor6private.h"

#include "windowactionslogging.h"
#include <QDebug>

WaitActionEx::WaitActionEx(IZandor6* host)
    : IWinAction(host)
{
}

IZandorAction::Return WaitActionEx::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    if (!node)
        return Continue;
    const Nortavex::Target* target = node->target();
    if (!target->topmost() && (target->matchBy() & Nortavex::Target::RunInSessionFrontEnd)) {
        m_host->frontEndTrigger(node->fileId(), node->id(), event, target->session(), QByteArray());
        return ExplicitReturn;
    }
    return Return(wait(node, event));
}

void WaitActionEx::frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
    QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload)
{
    Q_UNUSED(session)
    Q_UNUSED(payload)
    wait(node, event);
}

int WaitActionEx::wait(QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    if (!node)
        return Continue;
    const Nortavex::BaseNodePtr parent = node->parent();
    if (!parent || parent->nodeType() != Nortavex::BaseNode::MacroCommandNodeType)
        return Continue;
    const Nortavex::BaseNodePtr next = node->nextSibling();
    if (!next)
        return Continue;
    const QString fileId = Nortavex::ZDLTree::getFileId(next);
    const quint64 nextId = next->id();
    const int timeout = WindowActionValues::readInt(node->action()->iValue1());
    IZandor6* host = m_host;
    auto resume = [host, fileId, nextId, event] {
        auto* core
            = static_cast<IZandor6Private*>(host->queryInterface(IZandor6Private::interfaceId, nullptr));
        if (!core) {
            qCDebug(lcWindowActions) << "GenericWinAction::onTimeout / could not get zandor 6 private core.";
            return;
        }
        core->resumeNode(fileId, nextId, event);
        core->deref();
    };
    auto* waiter = new WaitAction(m_host, *node->target(), timeout, resume, this);
    // A waiter has no use once it has fired; it goes then instead of piling up until unload.
    if (waiter->hasFired())
        waiter->deleteLater();
    else
        connect(waiter, &WaitAction::fired, waiter, &QObject::deleteLater);
    return ExplicitReturn;
}

QWidget* WaitActionEx::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto command = qSharedPointerDynamicCast<Nortavex::CommandNode>(node);
    if (!command) {
        qCDebug(lcWindowActions) << "WaitActionEx::showUI / not a command node.";
        return nullptr;
    }
    return new TargetXAndYDlg(parent, command, m_host, true, true, false, false, true);
}

void WaitActionEx::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int WaitActionEx::actionType()
{
    return 1;
}

int WaitActionEx::actionSubType()
{
    return 18;
}

QString WaitActionEx::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    return tr("Flow Control/Wait");
}

void WaitActionEx::inbound(QByteArray message)
{
    Q_UNUSED(message)
}
