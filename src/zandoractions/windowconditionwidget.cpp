#include "windowconditionwidget.h"

#include "commonui/nodepickerframe.h"
#include "commonui/targetdialog.h"
#include "shared/commandnode.h"

#include "ui_windowconditionwidget.h"

WindowConditionWidget::WindowConditionWidget(
    QSharedPointer<Nortavex::CommandNode> node, IZandor6* host, QWidget* parent)
    : QWidget(parent)
    , m_node(node)
    , m_ui(new Ui::WindowConditionWidget)
{
    m_ui->setupUi(this);
    m_targetDialog = new TargetDialog(this, m_node->target());
    const Nortavex::Action* action = m_node->action();
    m_ui->trueLink->setIZandor6(host);
    m_ui->falseLink->setIZandor6(host);
    m_ui->trueLink->setNodeId(action->fileGUID1(), action->lValue1());
    m_ui->falseLink->setNodeId(action->fileGUID2(), action->lValue2());
    switch (m_node->actionSubType()) {
    case 13:
        m_ui->trueLink->setButtonText(tr("Window Exists"));
        m_ui->falseLink->setButtonText(tr("Window does not Exists"));
        break;
    case 16:
        m_ui->trueLink->setButtonText(tr("Checkbox checked"));
        m_ui->falseLink->setButtonText(tr("Checkbox not checked"));
        break;
    case 17:
        m_ui->trueLink->setButtonText(tr("Window is foreground"));
        m_ui->falseLink->setButtonText(tr("Window is not foreground"));
        break;
    default:
        break;
    }
    connect(m_ui->trueLink, &NodePickerFrame::nodeIdChanged, this, &WindowConditionWidget::onTrueNodeChanged);
    connect(
        m_ui->falseLink, &NodePickerFrame::nodeIdChanged, this, &WindowConditionWidget::onFalseNodeChanged);
}

WindowConditionWidget::~WindowConditionWidget() = default;

void WindowConditionWidget::on_targetButton_clicked()
{
    m_targetDialog->show();
}

void WindowConditionWidget::onTrueNodeChanged(QString fileId, quint64 nodeId)
{
    m_node->action()->setFileGUID1(fileId);
    m_node->action()->setlValue1(nodeId);
}

void WindowConditionWidget::onFalseNodeChanged(QString fileId, quint64 nodeId)
{
    m_node->action()->setFileGUID2(fileId);
    m_node->action()->setlValue2(nodeId);
}
