#include "windowconditionwidget.h"

#include "commonui/nodepickerframe.h"
#include "commonui/targetdialog.h"
#include "shared/commandnode.h"

#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

WindowConditionWidget::WindowConditionWidget(
    QSharedPointer<Nortavex::CommandNode> node, IZandor6* host, QWidget* parent)
    : QWidget(parent)
    , m_node(node)
{
    setObjectName(QStringLiteral("WindowConditionWidget"));
    setWindowTitle(tr("Form"));
    resize(400, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto* target = new QPushButton(tr("Target..."), this);
    target->setObjectName(QStringLiteral("targetButton"));
    m_trueLink = new NodePickerFrame(this);
    m_trueLink->setObjectName(QStringLiteral("trueLink"));
    m_falseLink = new NodePickerFrame(this);
    m_falseLink->setObjectName(QStringLiteral("falseLink"));
    layout->addWidget(target);
    layout->addWidget(m_trueLink);
    layout->addWidget(m_falseLink);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_targetDialog = new TargetDialog(this, m_node->target());
    const Nortavex::Action* action = m_node->action();
    m_trueLink->setIZandor6(host);
    m_falseLink->setIZandor6(host);
    m_trueLink->setNodeId(action->fileGUID1(), action->lValue1());
    m_falseLink->setNodeId(action->fileGUID2(), action->lValue2());
    switch (m_node->actionSubType()) {
    case 13:
        m_trueLink->setButtonText(tr("Window Exists"));
        m_falseLink->setButtonText(tr("Window does not Exists"));
        break;
    case 16:
        m_trueLink->setButtonText(tr("Checkbox checked"));
        m_falseLink->setButtonText(tr("Checkbox not checked"));
        break;
    case 17:
        m_trueLink->setButtonText(tr("Window is foreground"));
        m_falseLink->setButtonText(tr("Window is not foreground"));
        break;
    default:
        break;
    }
    connect(target, &QPushButton::clicked, this, &WindowConditionWidget::on_targetButton_clicked);
    connect(m_trueLink, &NodePickerFrame::nodeIdChanged, this, &WindowConditionWidget::onTrueNodeChanged);
    connect(m_falseLink, &NodePickerFrame::nodeIdChanged, this, &WindowConditionWidget::onFalseNodeChanged);
}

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
