#include "callsenddialog.h"

#include "ui_callsenddialog.h"

CallSendDialog::CallSendDialog(Phonegate* client, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : PhonegateSendDialog(client, std::move(node), parent)
    , m_ui(new Ui::CallSendDialog)
{
    m_ui->setupUi(this);
    fill(m_ui->toNumber, m_ui->fromNumber, m_ui->bodyEdit);
}

CallSendDialog::~CallSendDialog() = default;
