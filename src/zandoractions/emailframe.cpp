#include "emailframe.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "ui_emailframe.h"

EmailFrame::EmailFrame(QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : QFrame(parent)
    , m_node(node)
    , m_ui(new Ui::EmailFrame)
{
    m_ui->setupUi(this);
    Nortavex::Action* action = m_node->action();
    m_ui->toEdit->setText(action->sValue1());
    m_ui->fromEdit->setText(action->sValue2());
    m_ui->subjectEdit->setText(action->sValue3());
    m_ui->bodyEdit->setHtml(action->iValue1());
}

EmailFrame::~EmailFrame() = default;

void EmailFrame::on_toEdit_textChanged(const QString& text)
{
    m_node->action()->setsValue1(text);
}

void EmailFrame::on_fromEdit_textChanged(const QString& text)
{
    m_node->action()->setsValue2(text);
}

void EmailFrame::on_subjectEdit_textChanged(const QString& text)
{
    m_node->action()->setsValue3(text);
}

void EmailFrame::on_bodyEdit_textChanged()
{
    m_node->action()->setiValue1(m_ui->bodyEdit->toHtml());
}
