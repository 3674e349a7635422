#include "targettedmousedlg.h"
#include "ui_targettedmousedlg.h"

#include "commonui/targetdialog.h"
#include "shared/commandnode.h"

namespace
{
constexpr int ControlFlag = 8;
constexpr int ShiftFlag = 4;
}

TargettedMouseDlg::TargettedMouseDlg(QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : QWidget(parent)
    , m_node(node)
    , ui(new Ui::TargettedMouseDlg)
{
    ui->setupUi(this);
    m_targetDialog = new TargetDialog(this, m_node->target());

    const Nortavex::Action* action = m_node->action();
    const int keysHeld = action->iValue3().toInt(nullptr, 10);
    ui->controlKey->setChecked(keysHeld & ControlFlag);
    ui->shiftKey->setChecked(keysHeld & ShiftFlag);
    ui->xPos->setValue(action->iValue1().toInt(nullptr, 10));
    ui->yPos->setValue(action->iValue2().toInt(nullptr, 10));

    // Connected only now, so that loading writes nothing back.
    connect(ui->xPos, QOverload<int>::of(&QSpinBox::valueChanged), this, &TargettedMouseDlg::onChanged);
    connect(ui->yPos, QOverload<int>::of(&QSpinBox::valueChanged), this, &TargettedMouseDlg::onChanged);
    connect(ui->controlKey, &QCheckBox::toggled, this, &TargettedMouseDlg::onChanged);
    connect(ui->shiftKey, &QCheckBox::toggled, this, &TargettedMouseDlg::onChanged);
}

TargettedMouseDlg::~TargettedMouseDlg()
{
    delete ui;
}

void TargettedMouseDlg::onChanged()
{
    Nortavex::Action* action = m_node->action();
    action->setiValue1(QString::number(ui->xPos->value()));
    action->setiValue2(QString::number(ui->yPos->value()));
    action->setiValue3(QString::number(
        (ui->controlKey->isChecked() ? ControlFlag : 0) + (ui->shiftKey->isChecked() ? ShiftFlag : 0)));
}

void TargettedMouseDlg::on_targetButton_clicked()
{
    m_targetDialog->show();
}
