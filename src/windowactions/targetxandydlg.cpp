#include "targetxandydlg.h"

#include "actionvalues.h"
#include "commonui/targetdialog.h"
#include "shared/commandnode.h"

#include "ui_targetxandydlg.h"

TargetXAndYDlg::TargetXAndYDlg(QWidget* parent, QSharedPointer<Nortavex::CommandNode> node, IZandor6* host,
    bool widthHeightLabels, bool showTarget, bool showVariable, bool showValues, bool showTimeout)
    : QWidget(parent)
    , m_node(node)
    , m_host(host)
    , m_ui(new Ui::TargetXAndYDlg)
{
    m_ui->setupUi(this);
    m_targetDialog = new TargetDialog(this, m_node->target());

    connect(m_ui->spinBox, SIGNAL(valueChanged(int)), this, SLOT(onValuesChanged()));
    connect(m_ui->spinBox_2, SIGNAL(valueChanged(int)), this, SLOT(onValuesChanged()));
    connect(m_ui->screenSpin, SIGNAL(valueChanged(int)), this, SLOT(onValuesChanged()));
    connect(m_ui->lineEdit, &QLineEdit::textChanged, this, &TargetXAndYDlg::onValuesChanged);
    connect(m_ui->pushButton, &QPushButton::clicked, this, &TargetXAndYDlg::showTargetting);

    m_ui->screenLabel->hide();
    m_ui->screenSpin->hide();
    if (widthHeightLabels) {
        m_ui->label->setText(tr("Width"));
        m_ui->label_2->setText(tr("Height"));
    }
    if (!showTarget)
        m_ui->pushButton->hide();
    const Nortavex::Action* action = m_node->action();
    if (showVariable) {
        m_ui->lineEdit->setText(action->sValue1());
    } else {
        m_ui->lineEdit->hide();
        m_ui->label_3->hide();
    }
    if (showValues) {
        m_ui->spinBox->setValue(WindowActionValues::readInt(action->iValue1()));
        m_ui->spinBox_2->setValue(WindowActionValues::readInt(action->iValue2()));
        m_ui->screenSpin->setValue(WindowActionValues::readInt(action->iValue3()));
    } else {
        for (QWidget* w : { static_cast<QWidget*>(m_ui->label), static_cast<QWidget*>(m_ui->label_2),
                 static_cast<QWidget*>(m_ui->spinBox), static_cast<QWidget*>(m_ui->spinBox_2),
                 static_cast<QWidget*>(m_ui->screenLabel), static_cast<QWidget*>(m_ui->screenSpin) })
            w->hide();
    }
    if (showTimeout) {
        m_ui->label->setText(tr("Timeout [ms]"));
        m_ui->label->show();
        m_ui->spinBox->show();
        m_ui->spinBox->setValue(WindowActionValues::readInt(action->iValue1()));
    }
}

TargetXAndYDlg::~TargetXAndYDlg() = default;

void TargetXAndYDlg::onValuesChanged()
{
    // Only what is on screen is stored: filling hidden or not yet shown fields writes nothing.
    Nortavex::Action* action = m_node->action();
    if (m_ui->spinBox->isVisible())
        action->setiValue1(QString::number(m_ui->spinBox->value()));
    if (m_ui->spinBox_2->isVisible())
        action->setiValue2(QString::number(m_ui->spinBox_2->value()));
    if (m_ui->lineEdit->isVisible())
        action->setsValue1(m_ui->lineEdit->text());
    if (m_ui->screenSpin->isVisible())
        action->setiValue3(QString::number(m_ui->screenSpin->value()));
}

void TargetXAndYDlg::showTargetting()
{
    m_targetDialog->show();
}
