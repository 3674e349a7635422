#include "targetxandydlg.h"

#include "actionvalues.h"
#include "commonui/targetdialog.h"
#include "shared/commandnode.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

TargetXAndYDlg::TargetXAndYDlg(QWidget* parent, QSharedPointer<Nortavex::CommandNode> node, IZandor6* host,
    bool widthHeightLabels, bool showTarget, bool showVariable, bool showValues, bool showTimeout)
    : QWidget(parent)
    , m_node(node)
    , m_host(host)
{
    setObjectName(QStringLiteral("TargetXAndYDlg"));
    setWindowTitle(tr("Form"));
    resize(400, 300);
    auto* form = new QFormLayout(this);
    form->setObjectName(QStringLiteral("formLayout"));
    auto spin = [this](const char* object, int maximum) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QLatin1String(object));
        box->setRange(0, maximum);
        return box;
    };
    auto label = [this](const char* object, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(object));
        return l;
    };
    m_label = label("label", tr("X"));
    m_spinBox = spin("spinBox", 10000);
    m_label2 = label("label_2", tr("Y"));
    m_spinBox2 = spin("spinBox_2", 10000);
    m_screenLabel = label("screenLabel", tr("Screen"));
    m_screenSpin = spin("screenSpin", 10);
    m_label3 = label("label_3", tr("Variable Name"));
    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("lineEdit"));
    m_pushButton = new QPushButton(tr("Target..."), this);
    m_pushButton->setObjectName(QStringLiteral("pushButton"));
    form->addRow(m_label, m_spinBox);
    form->addRow(m_label2, m_spinBox2);
    form->addRow(m_screenLabel, m_screenSpin);
    form->addRow(m_label3, m_lineEdit);
    form->addRow(m_pushButton);
    m_targetDialog = new TargetDialog(this, m_node->target());

    connect(m_spinBox, SIGNAL(valueChanged(int)), this, SLOT(onValuesChanged()));
    connect(m_spinBox2, SIGNAL(valueChanged(int)), this, SLOT(onValuesChanged()));
    connect(m_screenSpin, SIGNAL(valueChanged(int)), this, SLOT(onValuesChanged()));
    connect(m_lineEdit, &QLineEdit::textChanged, this, &TargetXAndYDlg::onValuesChanged);
    connect(m_pushButton, &QPushButton::clicked, this, &TargetXAndYDlg::showTargetting);

    m_screenLabel->hide();
    m_screenSpin->hide();
    if (widthHeightLabels) {
        m_label->setText(tr("Width"));
        m_label2->setText(tr("Height"));
    }
    if (!showTarget)
        m_pushButton->hide();
    const Nortavex::Action* action = m_node->action();
    if (showVariable) {
        m_lineEdit->setText(action->sValue1());
    } else {
        m_lineEdit->hide();
        m_label3->hide();
    }
    if (showValues) {
        m_spinBox->setValue(WindowActionValues::readInt(action->iValue1()));
        m_spinBox2->setValue(WindowActionValues::readInt(action->iValue2()));
        m_screenSpin->setValue(WindowActionValues::readInt(action->iValue3()));
    } else {
        for (QWidget* w : { static_cast<QWidget*>(m_label), static_cast<QWidget*>(m_label2),
                 static_cast<QWidget*>(m_spinBox), static_cast<QWidget*>(m_spinBox2),
                 static_cast<QWidget*>(m_screenLabel), static_cast<QWidget*>(m_screenSpin) })
            w->hide();
    }
    if (showTimeout) {
        m_label->setText(tr("Timeout [ms]"));
        m_label->show();
        m_spinBox->show();
        m_spinBox->setValue(WindowActionValues::readInt(action->iValue1()));
    }
}

void TargetXAndYDlg::onValuesChanged()
{
    // Only what is on screen is stored: filling hidden or not yet shown fields writes nothing.
    Nortavex::Action* action = m_node->action();
    if (m_spinBox->isVisible())
        action->setiValue1(QString::number(m_spinBox->value()));
    if (m_spinBox2->isVisible())
        action->setiValue2(QString::number(m_spinBox2->value()));
    if (m_lineEdit->isVisible())
        action->setsValue1(m_lineEdit->text());
    if (m_screenSpin->isVisible())
        action->setiValue3(QString::number(m_screenSpin->value()));
}

void TargetXAndYDlg::showTargetting()
{
    m_targetDialog->show();
}
