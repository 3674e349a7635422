#include "httpactionframe.h"

#include "commonui/nodepickerframe.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "ui_httpactionframe.h"

#include <climits>

namespace Nortavex
{

HTTPActionFrame::HTTPActionFrame(IZandor6* host, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : QFrame(parent)
    , m_node(node)
    , m_ui(new Ui::HTTPActionFrame)
{
    m_ui->setupUi(this);
    // The whole range of milliseconds: a narrower box would cut a stored time-out on opening.
    m_ui->timeout->setRange(0, INT_MAX);
    connect(m_ui->success, &NodePickerFrame::nodeIdChanged, this, &HTTPActionFrame::onSuccessNodeSelected);
    connect(m_ui->fail, &NodePickerFrame::nodeIdChanged, this, &HTTPActionFrame::onFailNodeSelected);
    Action* action = m_node->action();
    m_ui->url->setText(action->sValue1());
    m_ui->username->setText(action->iValue1());
    m_ui->password->setText(action->iValue2());
    m_ui->body->setPlainText(action->sValue2());
    m_ui->mime->setText(action->sValue3());
    m_ui->timeout->setValue(action->bValue1().toInt());
    if (action->iValue3() == QLatin1String("GET"))
        m_ui->get->setChecked(true);
    if (action->iValue3() == QLatin1String("POST"))
        m_ui->post->setChecked(true);
    m_ui->success->setIZandor6(host);
    m_ui->fail->setIZandor6(host);
    m_ui->success->setNodeId(action->fileGUID1(), action->lValue1());
    m_ui->fail->setNodeId(action->fileGUID2(), action->lValue2());
}

HTTPActionFrame::~HTTPActionFrame() = default;

void HTTPActionFrame::on_url_textChanged(const QString& text)
{
    m_node->action()->setsValue1(text);
}

void HTTPActionFrame::on_username_textChanged(const QString& text)
{
    m_node->action()->setiValue1(text);
}

void HTTPActionFrame::on_password_textChanged(const QString& text)
{
    m_node->action()->setiValue2(text);
}

void HTTPActionFrame::on_get_toggled(bool checked)
{
    m_node->action()->setiValue3(checked ? QStringLiteral("GET") : QStringLiteral("POST"));
}

void HTTPActionFrame::on_post_toggled(bool checked)
{
    m_node->action()->setiValue3(checked ? QStringLiteral("POST") : QStringLiteral("GET"));
}

void HTTPActionFrame::on_body_textChanged()
{
    m_node->action()->setsValue2(m_ui->body->toPlainText());
}

void HTTPActionFrame::on_mime_textChanged(const QString& text)
{
    m_node->action()->setsValue3(text);
}

void HTTPActionFrame::on_timeout_valueChanged(int value)
{
    m_node->action()->setbValue1(QString::number(value));
}

void HTTPActionFrame::onSuccessNodeSelected(QString fileId, qulonglong nodeId)
{
    m_node->action()->setFileGUID1(fileId);
    m_node->action()->setlValue1(nodeId);
}

void HTTPActionFrame::onFailNodeSelected(QString fileId, qulonglong nodeId)
{
    m_node->action()->setFileGUID2(fileId);
    m_node->action()->setlValue2(nodeId);
}

} // namespace Nortavex
