#include "smssenddialog.h"

#include "ui_smssenddialog.h"

SMSSendDialog::SMSSendDialog(Phonegate* client, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : PhonegateSendDialog(client, std::move(node), parent)
    , m_ui(new Ui::SMSSendDialog)
{
    m_ui->setupUi(this);
    fill(m_ui->toNumber, m_ui->fromNumber, m_ui->bodyEdit);
}

SMSSendDialog::~SMSSendDialog() = default;
