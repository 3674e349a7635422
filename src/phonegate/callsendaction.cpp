#include "callsendaction.h"

#include "callsenddialog.h"
#include "shared/commandnode.h"

CallSendAction::CallSendAction(IZandor6* host, Phonegate* client)
    : PhonegateAction(host, client, 2)
{
}

QWidget* CallSendAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    if (!node || node->nodeType() != Nortavex::BaseNode::CommandNodeType) {
        qCDebug(phonegateLog) << "CallSendAction::createUI / not a command node.";
        return nullptr;
    }
    return new CallSendDialog(m_client, node.staticCast<Nortavex::CommandNode>(), parent);
}

QString CallSendAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    return tr("Twillio/Call Phone");
}

void CallSendAction::send(
    const QString& to, const QString& from, const QString& text, Phonegate::CallbackFunction completion)
{
    m_client->callNumber(to, from, text, std::move(completion));
}
