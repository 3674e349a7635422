#include "smssendaction.h"

#include "shared/commandnode.h"
#include "smssenddialog.h"

SMSSendAction::SMSSendAction(IZandor6* host, Phonegate* client)
    : PhonegateAction(host, client, 1)
{
}

QWidget* SMSSendAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    if (!node || node->nodeType() != Nortavex::BaseNode::CommandNodeType) {
        qCDebug(phonegateLog) << "SMSSendAction::createUI / not a command node.";
        return nullptr;
    }
    return new SMSSendDialog(m_client, node.staticCast<Nortavex::CommandNode>(), parent);
}

QString SMSSendAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    return tr("Twillio/Send SMS");
}

void SMSSendAction::send(
    const QString& to, const QString& from, const QString& text, Phonegate::CallbackFunction completion)
{
    m_client->sendSMS(to, from, text, std::move(completion));
}
