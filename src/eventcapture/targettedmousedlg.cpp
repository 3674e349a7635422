#include "targettedmousedlg.h"

#include "commonui/targetdialog.h"
#include "shared/commandnode.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{
constexpr int ControlFlag = 8;
constexpr int ShiftFlag = 4;
}

TargettedMouseDlg::TargettedMouseDlg(QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : QWidget(parent)
    , m_node(node)
{
    setObjectName(QStringLiteral("TargettedMouseDlg"));
    resize(400, 300);
    setWindowTitle(tr("Form"));
    auto* form = new QFormLayout(this);
    form->setObjectName(QStringLiteral("formLayout"));
    auto* hint = new QLabel(tr("Coordinates are relative to control being targetted."), this);
    hint->setObjectName(QStringLiteral("label_3"));
    form->addRow(hint);
    auto* xLabel = new QLabel(tr("x"), this);
    xLabel->setObjectName(QStringLiteral("label"));
    m_xPos = new QSpinBox(this);
    m_xPos->setObjectName(QStringLiteral("xPos"));
    m_xPos->setRange(0, 65500);
    form->addRow(xLabel, m_xPos);
    auto* yLabel = new QLabel(tr("y"), this);
    yLabel->setObjectName(QStringLiteral("label_2"));
    m_yPos = new QSpinBox(this);
    m_yPos->setObjectName(QStringLiteral("yPos"));
    m_yPos->setRange(0, 65500);
    form->addRow(yLabel, m_yPos);
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("groupBox"));
    auto* keys = new QVBoxLayout(group);
    keys->setObjectName(QStringLiteral("verticalLayout"));
    m_controlKey = new QCheckBox(tr("Control Key"), group);
    m_controlKey->setObjectName(QStringLiteral("controlKey"));
    m_shiftKey = new QCheckBox(tr("Shift"), group);
    m_shiftKey->setObjectName(QStringLiteral("shiftKey"));
    keys->addWidget(m_controlKey);
    keys->addWidget(m_shiftKey);
    form->addRow(QString(), group);
    m_targetButton = new QPushButton(tr("Target..."), this);
    m_targetButton->setObjectName(QStringLiteral("targetButton"));
    form->addRow(QString(), m_targetButton);
    QMetaObject::connectSlotsByName(this);

    m_targetDialog = new TargetDialog(this, m_node->target());

    const Nortavex::Action* action = m_node->action();
    const int keysHeld = action->iValue3().toInt(nullptr, 10);
    m_controlKey->setChecked(keysHeld & ControlFlag);
    m_shiftKey->setChecked(keysHeld & ShiftFlag);
    m_xPos->setValue(action->iValue1().toInt(nullptr, 10));
    m_yPos->setValue(action->iValue2().toInt(nullptr, 10));

    // Connected only now, so that loading writes nothing back.
    connect(m_xPos, QOverload<int>::of(&QSpinBox::valueChanged), this, &TargettedMouseDlg::onChanged);
    connect(m_yPos, QOverload<int>::of(&QSpinBox::valueChanged), this, &TargettedMouseDlg::onChanged);
    connect(m_controlKey, &QCheckBox::toggled, this, &TargettedMouseDlg::onChanged);
    connect(m_shiftKey, &QCheckBox::toggled, this, &TargettedMouseDlg::onChanged);
}

TargettedMouseDlg::~TargettedMouseDlg() = default;

void TargettedMouseDlg::onChanged()
{
    Nortavex::Action* action = m_node->action();
    action->setiValue1(QString::number(m_xPos->value()));
    action->setiValue2(QString::number(m_yPos->value()));
    action->setiValue3(QString::number(
        (m_controlKey->isChecked() ? ControlFlag : 0) + (m_shiftKey->isChecked() ? ShiftFlag : 0)));
}

void TargettedMouseDlg::on_targetButton_clicked()
{
    m_targetDialog->show();
}
