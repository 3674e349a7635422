#include "simpleosactiondlg.h"
#include "ui_simpleosactiondlg.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/target.h"
#include "zandor/izandor6.h"

#include <QDir>
#include <QFileDialog>

SimpleOsActionDlg::SimpleOsActionDlg(QStringList labels, bool showSession, const QString& filter,
    bool showLinks, IZandor6* host, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_node(node)
    , m_filter(filter)
    , ui(new Ui::SimpleOsActionDlg)
{
    ui->setupUi(this);
    Nortavex::Action* action = m_node->action();
    if (labels.isEmpty()) {
        for (QWidget* w : { static_cast<QWidget*>(ui->label_1), static_cast<QWidget*>(ui->label_2),
                 static_cast<QWidget*>(ui->lineEdit_1), static_cast<QWidget*>(ui->lineEdit_2),
                 static_cast<QWidget*>(ui->pushButton) })
            w->hide();
    } else {
        ui->label_1->setText(labels.at(0));
        ui->lineEdit_1->setText(action->sValue1());
        if (labels.size() == 1) {
            ui->label_2->hide();
            ui->lineEdit_2->hide();
        } else {
            ui->label_2->setText(labels.at(1));
            ui->lineEdit_2->setText(action->sValue2());
        }
    }
    if (showSession) {
        ui->comboBox->addItems(m_host ? m_host->stringList() : QStringList());
        ui->comboBox->setEditText(m_node->target()->session());
    } else {
        ui->label_3->hide();
        ui->comboBox->hide();
    }
    if (showLinks) {
        ui->link1->setIZandor6(m_host);
        ui->link2->setIZandor6(m_host);
        ui->link3->setIZandor6(m_host);
        ui->link1->setNodeId(action->fileGUID1(), action->lValue1());
        ui->link2->setNodeId(action->fileGUID2(), action->lValue2());
        ui->link3->setNodeId(action->fileGUID3(), action->lValue3());
        ui->exitValue->setValue(action->iValue1().toInt(nullptr, 10));
    } else {
        for (QWidget* w : { static_cast<QWidget*>(ui->link1), static_cast<QWidget*>(ui->link2),
                 static_cast<QWidget*>(ui->link3), static_cast<QWidget*>(ui->link1Label),
                 static_cast<QWidget*>(ui->link2Label), static_cast<QWidget*>(ui->link3Label),
                 static_cast<QWidget*>(ui->exitValue), static_cast<QWidget*>(ui->exitValueLabel) })
            w->hide();
    }
    connect(ui->lineEdit_1, &QLineEdit::textChanged, this, &SimpleOsActionDlg::onChanged);
    connect(ui->lineEdit_2, &QLineEdit::textChanged, this, &SimpleOsActionDlg::onChanged);
    connect(ui->comboBox, &QComboBox::editTextChanged, this, &SimpleOsActionDlg::onChanged);
    connect(ui->exitValue, QOverload<int>::of(&QSpinBox::valueChanged), this, &SimpleOsActionDlg::onChanged);
    connect(ui->link1, &NodePickerFrame::nodeIdChanged, this, &SimpleOsActionDlg::link1NodeIdChanged);
    connect(ui->link2, &NodePickerFrame::nodeIdChanged, this, &SimpleOsActionDlg::link2NodeIdChanged);
    connect(ui->link3, &NodePickerFrame::nodeIdChanged, this, &SimpleOsActionDlg::link3NodeIdChanged);
}

SimpleOsActionDlg::~SimpleOsActionDlg()
{
    delete ui;
}

// Hidden rows belong to other sub-types and write nothing; isHidden, not isVisible, so that an
// editor not yet shown writes too.
void SimpleOsActionDlg::onChanged()
{
    Nortavex::Action* action = m_node->action();
    if (!ui->lineEdit_1->isHidden())
        action->setsValue1(ui->lineEdit_1->text());
    if (!ui->lineEdit_2->isHidden())
        action->setsValue2(ui->lineEdit_2->text());
    if (!ui->comboBox->isHidden())
        m_node->target()->setSession(ui->comboBox->currentText());
    if (!ui->exitValue->isHidden())
        action->setiValue1(QString::number(ui->exitValue->value()));
}

void SimpleOsActionDlg::link1NodeIdChanged(QString fileId, quint64 nodeId)
{
    m_node->action()->setlValue1(nodeId);
    m_node->action()->setFileGUID1(fileId);
}

void SimpleOsActionDlg::link2NodeIdChanged(QString fileId, quint64 nodeId)
{
    m_node->action()->setlValue2(nodeId);
    m_node->action()->setFileGUID2(fileId);
}

void SimpleOsActionDlg::link3NodeIdChanged(QString fileId, quint64 nodeId)
{
    m_node->action()->setlValue3(nodeId);
    m_node->action()->setFileGUID3(fileId);
}

void SimpleOsActionDlg::on_pushButton_clicked()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Select file..."), QString(), m_filter);
    if (!file.isEmpty())
        ui->lineEdit_1->setText(QDir::toNativeSeparators(file));
}
