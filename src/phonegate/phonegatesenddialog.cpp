#include "phonegatesenddialog.h"

#include "phonegate.h"
#include "shared/action.h"
#include "shared/commandnode.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

PhonegateSendDialog::PhonegateSendDialog(
    Phonegate* client, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : QFrame(parent)
    , m_client(client)
    , m_node(std::move(node))
{
}

void PhonegateSendDialog::fill(QLineEdit* toNumber, QComboBox* fromNumber, QPlainTextEdit* bodyEdit)
{
    m_bodyEdit = bodyEdit;
    {
        const QSignalBlocker blocker(fromNumber);
        fromNumber->addItems(m_client->phoneNumbers());
    }
    const Nortavex::Action* action = m_node->action();
    toNumber->setText(action->sValue1());
    fromNumber->lineEdit()->setText(action->sValue2());
    bodyEdit->setPlainText(action->sValue3());
}

void PhonegateSendDialog::on_toNumber_textChanged(QString text)
{
    m_node->action()->setsValue1(text);
}

void PhonegateSendDialog::on_fromNumber_currentTextChanged(QString text)
{
    m_node->action()->setsValue2(text);
}

void PhonegateSendDialog::on_bodyEdit_textChanged()
{
    if (m_bodyEdit)
        m_node->action()->setsValue3(m_bodyEdit->toPlainText());
}
