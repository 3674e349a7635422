#include "winconditionaldlg.h"

#include "commonui/targetdialog.h"
#include "shared/action.h"
#include "shared/conditionalnode.h"

#include "ui_winconditionaldlg.h"

#include "windowactionslogging.h"
#include <QDebug>

WinConditionalDlg::WinConditionalDlg(
    QWidget* parent, QSharedPointer<Nortavex::ConditionalNode> node, IZandor6* host)
    : QWidget(parent)
    , m_node(node)
    , m_host(host)
    , m_ui(new Ui::WinConditionalDlg)
{
    m_ui->setupUi(this);
    m_targetDialog = new TargetDialog(this, m_node->target());
    connect(m_targetDialog, &TargetDialog::dialogDone, this, &WinConditionalDlg::targetDone);

    const Nortavex::Action* action = m_node->action();
    if (action->iValue1() == QLatin1String("1"))
        m_ui->radioButton->setChecked(true);
    else if (action->iValue1() == QLatin1String("2"))
        m_ui->radioButton_2->setChecked(true);
    else
        qCDebug(lcWindowActions) << "WinConditionalDlg::WinConditionalDlg / unknown conditional action type.";
    bool number = false;
    const int invert = action->bValue1().toInt(&number, 10);
    m_ui->checkBox->setChecked(action->bValue1().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || (number && invert != 0));
    connect(m_ui->radioButton, &QRadioButton::toggled, this, &WinConditionalDlg::onChanged);
    connect(m_ui->radioButton_2, &QRadioButton::toggled, this, &WinConditionalDlg::onChanged);
    connect(m_ui->checkBox, &QCheckBox::toggled, this, &WinConditionalDlg::onChanged);
}

WinConditionalDlg::~WinConditionalDlg() = default;

void WinConditionalDlg::on_pushButton_clicked()
{
    m_targetDialog->show();
}

void WinConditionalDlg::targetDone(bool ok)
{
    Q_UNUSED(ok)
}

void WinConditionalDlg::onChanged()
{
    Nortavex::Action* action = m_node->action();
    action->setiValue1(m_ui->radioButton_2->isChecked() && !m_ui->radioButton->isChecked()
            ? QStringLiteral("2")
            : QStringLiteral("1"));
    action->setbValue1(m_ui->checkBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}
