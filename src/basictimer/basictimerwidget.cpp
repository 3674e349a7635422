#include "basictimerwidget.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "stworker.h"
#include "ui_basictimerwidget.h"

#include <QMessageBox>

BasicTimerWidget::BasicTimerWidget(
    IZandor6* host, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : QWidget(parent)
    , m_node(node)
    , m_host(host)
    , m_ui(new Ui::BasicTimerWidget)
{
    m_ui->setupUi(this);
    m_ui->onStart->setIZandor6(host);
    m_ui->onTimeout->setIZandor6(host);
    m_ui->onCancel->setIZandor6(host);

    Nortavex::Action* action = m_node->action();
    m_ui->onStart->setNodeId(action->fileGUID1(), action->lValue1());
    m_ui->onCancel->setNodeId(action->fileGUID2(), action->lValue2());
    m_ui->onTimeout->setNodeId(action->fileGUID3(), action->lValue3());
    m_ui->checkBox->setChecked(STWorker::readRepeating(action->bValue1()));
    m_ui->spinBox->setValue(action->iValue1().toInt(nullptr, 10));
    m_ui->comboBox->addItem(action->iValue2());
    const QString id = action->iValue2().trimmed();
    m_ui->comboBox->setEditText(id.isEmpty() ? tr("Timer") : id);

    connect(m_ui->onStart, &NodePickerFrame::nodeIdChanged, this, &BasicTimerWidget::startNodeIdChanged);
    connect(m_ui->onTimeout, &NodePickerFrame::nodeIdChanged, this, &BasicTimerWidget::timeoutNodeIdChanged);
    connect(m_ui->onCancel, &NodePickerFrame::nodeIdChanged, this, &BasicTimerWidget::cancelNodeIdChanged);
    connect(m_ui->comboBox, SIGNAL(currentIndexChanged(QString)), this, SLOT(uiChanged()));
    connect(m_ui->comboBox, &QComboBox::editTextChanged, this, &BasicTimerWidget::uiChanged);
    connect(m_ui->spinBox, SIGNAL(valueChanged(int)), this, SLOT(uiChanged()));
    connect(m_ui->checkBox, &QCheckBox::toggled, this, &BasicTimerWidget::uiChanged);

    if (m_node->actionSubType() != 1) {
        for (QWidget* w : { static_cast<QWidget*>(m_ui->label_2), static_cast<QWidget*>(m_ui->spinBox),
                 static_cast<QWidget*>(m_ui->label_3), static_cast<QWidget*>(m_ui->onStart),
                 static_cast<QWidget*>(m_ui->label_4), static_cast<QWidget*>(m_ui->onTimeout),
                 static_cast<QWidget*>(m_ui->label_5), static_cast<QWidget*>(m_ui->onCancel),
                 static_cast<QWidget*>(m_ui->checkBox) })
            w->hide();
        m_ui->spinBox->setValue(0);
    }
    emit requestWorkerIdList();
}

BasicTimerWidget::~BasicTimerWidget() = default;

bool BasicTimerWidget::aboutToApply()
{
    // The stored id counts, not the box's text: an untouched default was never stored.
    if (m_node->action()->iValue2().trimmed().isEmpty()) {
        QMessageBox::warning(this, tr("Timer ID invalid"), tr("Timer ID cannot be empty"), QMessageBox::Ok);
        return false;
    }
    // A start with no time-out never starts a timer: it only ends a running one of that id, and
    // otherwise fails at run time under the id, which sends the user to the wrong field.
    if (m_node->actionSubType() == 1 && m_ui->spinBox->value() <= 0) {
        QMessageBox::warning(this, tr("Timeout invalid"),
            tr("The timeout must be greater than 0 ms. To end a running timer, use \"Stop a timer\"."),
            QMessageBox::Ok);
        return false;
    }
    uiChanged();
    return true;
}

void BasicTimerWidget::uiChanged()
{
    Nortavex::Action* action = m_node->action();
    action->setiValue1(QString::number(m_ui->spinBox->value()));
    action->setiValue2(m_ui->comboBox->currentText().trimmed());
    action->setbValue1(m_ui->checkBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void BasicTimerWidget::startNodeIdChanged(QString fileId, qulonglong nodeId)
{
    m_node->action()->setlValue1(nodeId);
    m_node->action()->setFileGUID1(fileId);
}

void BasicTimerWidget::timeoutNodeIdChanged(QString fileId, qulonglong nodeId)
{
    m_node->action()->setlValue3(nodeId);
    m_node->action()->setFileGUID3(fileId);
}

void BasicTimerWidget::cancelNodeIdChanged(QString fileId, qulonglong nodeId)
{
    m_node->action()->setlValue2(nodeId);
    m_node->action()->setFileGUID2(fileId);
}

void BasicTimerWidget::onWorkerIdList(QStringList workers)
{
    const QString text = m_ui->comboBox->currentText();
    const bool blocked = m_ui->comboBox->blockSignals(true);
    m_ui->comboBox->clear();
    m_ui->comboBox->addItems(workers);
    m_ui->comboBox->setEditText(text);
    m_ui->comboBox->blockSignals(blocked);
}
